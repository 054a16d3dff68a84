// The update routine against a real HTTPS release server on 127.0.0.1, with a
// throwaway CA made by openssl: the server's certificate is trusted only
// through the updater's CA setting, and TLS verification stays on.

#include "test_signer.hpp"

#include <korvane/updater/updater.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace korvane::app {
namespace {

namespace fs = std::filesystem;
using updater::testing::bytes_of;
using updater::testing::TestSigner;

struct ProbeRun {
    int exit_code { -1 };
    std::string output;
};

ProbeRun run_command(std::string const& command)
{
    ProbeRun result;
    auto* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.output.append(buffer, count);
    int const status = ::pclose(pipe);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

void write_file(fs::path const& path, std::string const& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text;
    std::getline(in, text, '\0');
    return text;
}

class ReleaseServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/korvane-update-server-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        s_folder = pattern;
        // The probe takes the program's single-instance lock: in a runtime
        // folder of the test's own, never the user's.
        fs::create_directory(s_folder / "runtime");
        fs::permissions(s_folder / "runtime", fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (s_folder / "runtime").c_str(), 1);
        auto const d = s_folder.string();
        auto const made = run_command("cd " + d + " && printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\nextendedKeyUsage=serverAuth\\n' > ext.cnf"
            + " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Korvane Test CA'"
            + " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr -subj '/CN=127.0.0.1'"
            + " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile ext.cnf");
        ASSERT_EQ(made.exit_code, 0) << made.output;

        int to_server[2];
        int from_server[2];
        ASSERT_EQ(::pipe(to_server), 0);
        ASSERT_EQ(::pipe(from_server), 0);
        s_server = ::fork();
        ASSERT_GE(s_server, 0);
        if (s_server == 0) {
            ::dup2(to_server[0], 0);
            ::dup2(from_server[1], 1);
            ::close(to_server[1]);
            ::close(from_server[0]);
            auto const root = (s_folder / "www").string();
            auto const cert = (s_folder / "server.pem").string();
            auto const key = (s_folder / "server.key").string();
            ::execlp("node", "node", KORVANE_RELEASE_SERVER, root.c_str(), cert.c_str(), key.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(to_server[0]);
        ::close(from_server[1]);
        s_server_input = to_server[1];
        std::string line;
        char c = 0;
        while (::read(from_server[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(from_server[0]);
        ASSERT_EQ(line.rfind("PORT ", 0), 0u) << "release server did not start: " << line;
        s_port = std::stoi(line.substr(5));
    }

    static void TearDownTestSuite()
    {
        // Closing its input ends the server; a kill follows if it lingers.
        if (s_server_input >= 0)
            ::close(s_server_input);
        if (s_server > 0) {
            for (int i = 0; i < 50 && ::waitpid(s_server, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::kill(s_server, SIGKILL);
            ::waitpid(s_server, nullptr, 0);
        }
        if (!s_folder.empty())
            fs::remove_all(s_folder);
    }

    std::string url(std::string const& path) const { return "https://127.0.0.1:" + std::to_string(s_port) + path; }

    // Publishes a release under /<name>/: the manifest and the package.
    void publish(std::string const& name, std::string const& version, std::string const& package, std::string const& signature)
    {
        auto const folder = s_folder / "www" / name;
        write_file(folder / "korvane-pos-setup.sh", package);
        auto manifest = nlohmann::json { { "version", version }, { "notes", "Faster tills" }, { "pub_date", "2026-12-01T08:00:00Z" },
            { "platforms", { { "linux-x86_64", { { "url", url("/" + name + "/korvane-pos-setup.sh") }, { "signature", signature } } } } } };
        write_file(folder / "latest.json", manifest.dump());
    }

    std::string installer_script(fs::path const& marker) const
    {
        // Written under another name and renamed: the marker never exists without its line.
        return "#!/bin/sh\nprintf '%s\\n' \"$*\" > '" + marker.string() + ".part' && mv '" + marker.string() + ".part' '"
            + marker.string() + "'\n";
    }

    ProbeRun probe(std::string const& endpoint, std::string const& answer, bool trust_test_ca = true)
    {
        auto const temp = s_folder / "installers";
        fs::create_directories(temp);
        return run_command(std::string(KORVANE_UPDATE_PROBE) + " '" + endpoint + "' " + signer.public_key_base64() + " "
            + (trust_test_ca ? (s_folder / "ca.pem").string() : std::string("-")) + " " + answer + " " + temp.string()
            + " --kiosk");
    }

    // True once *file* holds a whole line: a file that exists may still be empty, or hold
    // half its line, while its writer is at work. The bound (60 s) only keeps a test
    // whose writer never came from hanging; a busy machine meets it with room to spare.
    static bool wait_for(fs::path const& file)
    {
        for (int i = 0; i < 2400; ++i) {
            if (fs::exists(file)) {
                auto const text = read_file(file);
                if (!text.empty() && text.back() == '\n')
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    // A process that a test's installer started, and that is not our child: it ends
    // with the test, on every path (a failed assertion included).
    void ends_with_the_test(pid_t pid) { m_started.push_back(pid); }

    void TearDown() override
    {
        for (auto const pid : m_started) {
            ::kill(pid, SIGTERM);
            for (int i = 0; i < 400 && running(pid); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            if (running(pid)) {
                ::kill(pid, SIGKILL);
                ADD_FAILURE() << "process " << pid << " did not end on SIGTERM";
            }
        }
    }

    // Whether the process is there and not a zombie (its parent, which reaps it, is
    // not this test).
    static bool running(pid_t pid)
    {
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        auto const state = stat.rfind(") ");
        return state != std::string::npos && state + 2 < stat.size() && stat[state + 2] != 'Z';
    }

    TestSigner signer;
    std::vector<pid_t> m_started;

    static inline fs::path s_folder;
    static inline pid_t s_server { -1 };
    static inline int s_server_input { -1 };
    static inline int s_port { 0 };
};

TEST_F(ReleaseServer, NoUpdateForTheSameVersionOrNoContent)
{
    auto const package = installer_script(s_folder / "never");
    publish("same", "2.5.3", package, signer.signature_base64(bytes_of(package)));
    auto same = probe(url("/same/latest.json"), "install");
    EXPECT_EQ(same.exit_code, 0) << same.output;
    EXPECT_EQ(same.output, "answer: false\n");

    write_file(s_folder / "www" / "empty" / "latest.json.status", "204");
    auto empty = probe(url("/empty/latest.json"), "install");
    EXPECT_EQ(empty.output, "answer: false\n");
    EXPECT_FALSE(fs::exists(s_folder / "never"));
}

TEST_F(ReleaseServer, LaterAnswersTrueAndInstallsNothing)
{
    auto const marker = s_folder / "later-ran";
    auto const package = installer_script(marker);
    publish("later", "v2.6.0", package, signer.signature_base64(bytes_of(package)));
    auto later = probe(url("/later/latest.json"), "later");
    EXPECT_EQ(later.exit_code, 0) << later.output;
    EXPECT_EQ(later.output,
        "prompt: Update available|Korvane POS 2.6.0 is available (you have 2.5.3).\nInstall and restart now?|Install now|Later\n"
        "answer: true\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ReleaseServer, InstallNowRunsTheVerifiedInstallerAndEndsWithZero)
{
    auto const marker = s_folder / "install-ran";
    auto const package = installer_script(marker);
    publish("install", "2.6.0", package, signer.signature_base64(bytes_of(package)));
    auto installed = probe(url("/install/latest.json"), "install");
    EXPECT_EQ(installed.exit_code, 0) << installed.output;
    EXPECT_EQ(installed.output.find("answer:"), std::string::npos) << installed.output;
    EXPECT_EQ(installed.output.find("error:"), std::string::npos) << installed.output;
    ASSERT_TRUE(wait_for(marker));
    EXPECT_EQ(read_file(marker), "/P /UPDATE /R /ARGS --kiosk\n");
}

// The installer starts the program again while the old copy is still ending.
// The old copy has given up its single-instance lock before the installer
// started, so the new copy becomes the running copy instead of handing over
// to the ending one and vanishing.
TEST_F(ReleaseServer, TheCopyTheInstallerStartsBecomesTheRunningCopy)
{
    auto const role = s_folder / "restart-role";
    auto const pid_file = s_folder / "restart-pid";
    auto const package = "#!/bin/sh\n'" + std::string(KORVANE_SINGLE_INSTANCE_PROBE) + "' '" + (s_folder / "restart-handovers").string()
        + "' > '" + role.string() + "' 2>&1 &\necho $! > '" + pid_file.string() + ".part' && mv '" + pid_file.string() + ".part' '"
        + pid_file.string() + "'\n";
    publish("restart", "2.6.0", package, signer.signature_base64(bytes_of(package)));
    auto installed = probe(url("/restart/latest.json"), "install");
    EXPECT_EQ(installed.exit_code, 0) << installed.output;
    ASSERT_TRUE(wait_for(pid_file));
    // The new copy runs until told to end, which the test does when it ends.
    auto const pid = std::stoi(read_file(pid_file));
    ASSERT_GT(pid, 0);
    ends_with_the_test(pid);
    ASSERT_TRUE(wait_for(role));
    EXPECT_EQ(read_file(role), "running\n");
}

TEST_F(ReleaseServer, BadSignatureIsRefusedAndNothingRuns)
{
    TestSigner stranger;
    auto const marker = s_folder / "forged-ran";
    auto const package = installer_script(marker);
    publish("forged", "2.6.0", package, stranger.signature_base64(bytes_of(package)));
    auto forged = probe(url("/forged/latest.json"), "install");
    EXPECT_EQ(forged.exit_code, 3) << forged.output;
    EXPECT_NE(forged.output.find("error: the package was signed with another key"), std::string::npos) << forged.output;

    // The right key over a package changed after signing.
    auto const other = installer_script(marker) + "echo changed\n";
    publish("changed", "2.6.0", other, signer.signature_base64(bytes_of(package)));
    auto changed = probe(url("/changed/latest.json"), "install");
    EXPECT_EQ(changed.exit_code, 3) << changed.output;
    EXPECT_NE(changed.output.find("does not verify"), std::string::npos) << changed.output;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ReleaseServer, FailuresWithClearTexts)
{
    write_file(s_folder / "www" / "broken" / "latest.json.status", "500");
    auto broken = probe(url("/broken/latest.json"), "install");
    EXPECT_EQ(broken.output, "error: Could not fetch a valid release JSON from the remote\n");

    auto const package = installer_script(s_folder / "never");
    publish("gone", "2.6.0", package, signer.signature_base64(bytes_of(package)));
    fs::remove(s_folder / "www" / "gone" / "korvane-pos-setup.sh");
    auto gone = probe(url("/gone/latest.json"), "install");
    EXPECT_EQ(gone.output.substr(gone.output.find("error:")), "error: `Download request failed with status: 404 Not Found`\n");

    auto plain = probe("http://127.0.0.1:" + std::to_string(s_port) + "/same/latest.json", "install");
    EXPECT_EQ(plain.output, "error: The configured updater endpoint must use a secure protocol like `https`.\n");

    // A port nobody listens on: the connection is refused.
    auto unreachable = probe("https://127.0.0.1:1/latest.json", "install");
    EXPECT_EQ(unreachable.exit_code, 3);
    EXPECT_NE(unreachable.output.find("error: error sending request for url (https://127.0.0.1:1/latest.json): "),
        std::string::npos) << unreachable.output;

    // Without our CA the server's certificate is not trusted.
    publish("untrusted", "2.6.0", package, signer.signature_base64(bytes_of(package)));
    auto untrusted = probe(url("/untrusted/latest.json"), "install", false);
    EXPECT_EQ(untrusted.exit_code, 3);
    EXPECT_NE(untrusted.output.find("certificate"), std::string::npos) << untrusted.output;
}

// A server that never answers does not hold a request for ever: the TCP and
// TLS handshakes must end within the connect time-out, and once connected
// the request fails when the server stays silent for the stall time-out.
TEST_F(ReleaseServer, ASilentServerEndsTheRequestAfterItsTimeOut)
{
    // Accepts connections in the kernel's backlog and never says a word.
    int const silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(silent, 16), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    auto const silent_url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/latest.json";

    updater::HttpOptions options { std::string(updater::user_agent), (s_folder / "ca.pem").string() };
    options.connect_timeout = std::chrono::milliseconds(300);
    options.stall_timeout = std::chrono::seconds(1);
    auto client = updater::make_curl_client(options);

    struct Case {
        std::string url;
        char const* expected;
    };
    for (auto const& c : { Case { silent_url, "timeout" }, Case { url("/silent/latest.json"), "too slow" } }) {
        auto answer = std::make_shared<std::promise<Result<updater::HttpResponse>>>();
        auto future = answer->get_future();
        auto const started = std::chrono::steady_clock::now();
        client->get(c.url, "application/json", {}, [answer](Result<updater::HttpResponse> response) {
            answer->set_value(std::move(response));
        });
        // The server never says a word, so only the client's time-outs (300 ms, 1 s) end
        // these requests: the bounds below guard that they end at all, with room for a
        // busy machine; the error texts say which time-out ended each.
        ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready) << c.url;
        auto const waited = std::chrono::steady_clock::now() - started;
        auto response = future.get();
        ASSERT_FALSE(response) << c.url;
        EXPECT_EQ(response.error().rfind("error sending request for url (" + c.url + "): ", 0), 0u) << response.error();
        EXPECT_NE(response.error().find(c.expected), std::string::npos) << response.error();
        EXPECT_LT(waited, std::chrono::seconds(30)) << c.url;
    }
    ::close(silent);
}

}
}
