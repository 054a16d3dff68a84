// The update routine of the Windows edition under Wine, against the release
// server of release-sandbox.sh over HTTPS (Schannel, the server trusted only
// through the updater's CA setting): the probe plays the program's manual
// check, downloads and verifies the package, and "Install now" starts the real
// NSIS test installer with "/P /UPDATE /R /ARGS" and the program's arguments;
// the installer puts the program in place and starts it again, and that copy
// becomes the running copy.

#include "../windows/installed_copy.hpp"
#include "test_signer.hpp"

#include <korvane/testing/win32_process.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using korvane::testing::build_path;
using korvane::testing::InstalledCopy;
using korvane::testing::read_all;
using korvane::updater::testing::bytes_of;
using korvane::updater::testing::TestSigner;

std::string setting(char const* name)
{
    auto const* value = std::getenv(name);
    return value ? value : "";
}

struct ProbeRun {
    long exit_code { -1 };
    std::string output;
};

std::wstring widen(std::string const& text)
{
    auto const size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

class ReleaseServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(setting("KORVANE_RELEASE_URL").empty()) << "run through release-sandbox.sh, which starts the server";
        m_root = build_path(setting("KORVANE_RELEASE_ROOT").c_str());
        m_ca = build_path(setting("KORVANE_RELEASE_CA").c_str()).make_preferred();
    }

    std::string url(std::string const& path) const { return setting("KORVANE_RELEASE_URL") + path; }

    struct Package {
        char const* platform;
        std::string bytes;
        std::string signature;
    };

    // Publishes a release under /<name>/: the manifest and a package per platform key.
    void publish(std::string const& name, std::string const& version, std::vector<Package> const& packages)
    {
        auto const folder = m_root / name;
        fs::create_directories(folder);
        nlohmann::json platforms = nlohmann::json::object();
        for (auto const& package : packages) {
            auto const file = std::string(package.platform) + "-setup.exe";
            std::ofstream(folder / file, std::ios::binary) << package.bytes;
            platforms[package.platform] = { { "url", url("/" + name + "/" + file) }, { "signature", package.signature } };
        }
        nlohmann::json const manifest { { "version", version }, { "notes", "Faster tills" },
            { "pub_date", "2026-12-01T08:00:00Z" }, { "platforms", platforms } };
        std::ofstream(folder / "latest.json", std::ios::binary) << manifest.dump();
    }

    std::string signed_by(TestSigner const& key, std::string const& bytes) const
    {
        return key.signature_base64(bytes_of(bytes));
    }

    // Runs the probe, which carries the installer kind "nsis" as the packaged
    // program does, with the program's arguments after its own.
    ProbeRun probe(std::string const& endpoint, char const* answer, std::wstring const& program_arguments)
    {
        auto const temp = fs::temp_directory_path() / "korvane-update-downloads";
        fs::create_directories(temp);
        // A file of its own per run: programs the last run's installer started
        // may still hold theirs, inherited, while they end.
        static int runs = 0;
        auto const output_file = fs::temp_directory_path() / ("korvane-update-probe-" + std::to_string(++runs) + ".txt");
        SECURITY_ATTRIBUTES inherit { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
        HANDLE output = CreateFileW(output_file.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (output == INVALID_HANDLE_VALUE)
            return {};
        auto const program = build_path(KORVANE_UPDATE_PROBE);
        std::wstring command = L"\"" + program.wstring() + L"\" \"" + widen(endpoint) + L"\" "
            + widen(signer.public_key_base64()) + L" \"" + m_ca.wstring() + L"\" " + widen(answer) + L" \""
            + temp.wstring() + L"\" " + program_arguments;
        STARTUPINFOW startup {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output;
        startup.hStdError = output;
        PROCESS_INFORMATION process {};
        bool const started = CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
            nullptr, &startup, &process);
        CloseHandle(output);
        if (!started)
            return {};
        CloseHandle(process.hThread);
        ProbeRun run;
        run.exit_code = korvane::testing::finish({ process.hProcess, process.dwProcessId }, 120000);
        run.output = read_all(output_file);
        std::error_code ignored;
        fs::remove(output_file, ignored);
        return run;
    }

    TestSigner signer;

private:
    fs::path m_root;
    fs::path m_ca;
};

std::string const prompt_line
    = "prompt: Update available|Korvane POS 2.6.0 is available (you have 2.5.3).\nInstall and restart now?|Install now|Later\n";

TEST_F(ReleaseServer, InstallNowRunsTheVerifiedNsisInstallerWhichStartsTheProgramAgain)
{
    InstalledCopy copy("korvane-update-install");
    auto const installer = read_all(build_path(KORVANE_TEST_INSTALLER));
    ASSERT_FALSE(installer.empty());
    // The plain Windows entry is a decoy: a program installed by NSIS takes
    // the entry of its own installer kind first.
    TestSigner stranger;
    publish("install", "2.6.0",
        { { "windows-x86_64-nsis", installer, signed_by(signer, installer) },
            { "windows-x86_64", installer, signed_by(stranger, installer) } });

    // The started copy takes the single-instance lock while the old copy is
    // still ending: the old one gave it up before starting the installer, so
    // the new one runs instead of handing over to a copy that is going away.
    SetEnvironmentVariableW(L"KORVANE_PROBE_LOCK", L"1");
    SetEnvironmentVariableW(L"KORVANE_PROBE_END_DELAY_MS", L"8000");
    auto const run = probe(url("/install/latest.json"), "install", L"--kiosk Kass\u00e9");
    SetEnvironmentVariableW(L"KORVANE_PROBE_LOCK", nullptr);
    SetEnvironmentVariableW(L"KORVANE_PROBE_END_DELAY_MS", nullptr);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    // The program ends once the installer has started; it never answers.
    EXPECT_EQ(run.output, prompt_line);
    EXPECT_EQ(copy.started_with(), "\"" + copy.program() + "\" --kiosk Kass\xc3\xa9\nrunning");
    EXPECT_TRUE(fs::exists(copy.folder / "installed" / "uninstall.exe"));
}

TEST_F(ReleaseServer, AForgedOrChangedPackageIsRefusedWithItsTextAndNothingRuns)
{
    InstalledCopy copy("korvane-update-forged");
    auto const installer = read_all(build_path(KORVANE_TEST_INSTALLER));
    ASSERT_FALSE(installer.empty());
    TestSigner stranger;
    struct Case {
        char const* name;
        std::string signature;
        char const* error;
    };
    for (auto const& c : { Case { "forged", signed_by(stranger, installer), "error: the package was signed with another key" },
             Case { "changed", signed_by(signer, installer + "changed"), "does not verify" } }) {
        publish(c.name, "2.6.0", { { "windows-x86_64-nsis", installer, c.signature } });
        auto const run = probe(url(std::string("/") + c.name + "/latest.json"), "install", L"--kiosk");
        EXPECT_EQ(run.exit_code, 3) << c.name << ": " << run.output;
        EXPECT_NE(run.output.find(c.error), std::string::npos) << c.name << ": " << run.output;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(fs::exists(copy.output));
    EXPECT_FALSE(fs::exists(copy.folder / "installed" / "korvane-pos.exe"));
}

TEST_F(ReleaseServer, LaterAnswersTrueAndInstallsNothing)
{
    InstalledCopy copy("korvane-update-later");
    auto const installer = read_all(build_path(KORVANE_TEST_INSTALLER));
    publish("later", "v2.6.0", { { "windows-x86_64-nsis", installer, signed_by(signer, installer) } });
    auto const run = probe(url("/later/latest.json"), "later", L"--kiosk");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, prompt_line + "answer: true\n");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(fs::exists(copy.output));
}

}
