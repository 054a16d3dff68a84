/*
 * Runs the update routine against fakes and then the installer step against real temporary
 * folders. A Fixture routes the manifest and package addresses to canned answers, signs the
 * package with a throwaway key, and hands its HTTP client, prompt and installer to
 * run_update_routine. Each test arranges routes, runs the routine, then reads what the fakes
 * recorded: requests, prompts and installed packages. The installer tests call make_installer with
 * a launcher that records or refuses the start, so no installer runs. Which of them are compiled
 * depends on the platform, as scripts are checked outside Windows and EXE or MSI packages on it.
 */
#include "test_signer.hpp"
#include "zip_writer.hpp"

#include <korvane/testing/temporary_folder.hpp>
#include <korvane/updater/updater.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace korvane::updater {
namespace {

using testing::bytes_of;
using testing::TestSigner;

// Serves canned answers by exact URL and keeps a log of the calls. An address without a route gets
// an error, not a crash, so an unexpected request shows up as a failed outcome.
class FakeHttp final : public HttpClient {
public:
    // An answer stays in place after it is served, so repeated requests for one URL get the same
    // result.
    std::map<std::string, Result<HttpResponse>> routes;
    std::vector<std::pair<std::string, std::string>> requests; // url, accept

    void answer(std::string const& url, long status, std::string const& body = {})
    {
        // Replaces an earlier route for the same URL. Tests rely on this: they call
        // serve_release() first and then override one of its two answers, for example the package
        // with a 403.
        routes.insert_or_assign(url, Result<HttpResponse>(HttpResponse { status, bytes_of(body) }));
    }
    void fail(std::string const& url, std::string const& text) { routes.insert_or_assign(url, Result<HttpResponse>(make_error(text))); }

    // Answers inside the call, the way a fast client might.
    void get(std::string const& url, std::string_view accept, DownloadProgress, HttpDone done) override
    {
        // Logged before the lookup, so requests that have no route are counted too.
        requests.emplace_back(url, std::string(accept));
        auto found = routes.find(url);
        if (found == routes.end())
            return done(make_error("error sending request for url (" + url + "): no route"));
        done(found->second);
    }
};

class RecordingInstaller final : public Installer {
public:
    // One copy of the bytes per install call. The span belongs to the caller, so keeping the span
    // itself would not be enough.
    std::vector<std::vector<std::uint8_t>> installed;
    Result<void> install(std::span<std::uint8_t const> package) override
    {
        installed.emplace_back(package.begin(), package.end());
        return {};
    }
};

constexpr char const* endpoint = "https://releases.test/latest.json";
constexpr char const* package_url = "https://releases.test/korvane-pos-2.6.0.sh";

// Everything one routine run needs, with a fresh key pair each time. The shared pointers go to the
// routine, while the references beside them give tests short access to the same objects; each
// pointer must be declared before its reference, because members are initialised in that order.
struct Fixture {
    TestSigner signer;
    std::shared_ptr<FakeHttp> http_client { std::make_shared<FakeHttp>() };
    FakeHttp& http { *http_client };
    std::shared_ptr<RecordingInstaller> installer_client { std::make_shared<RecordingInstaller>() };
    RecordingInstaller& installer { *installer_client };
    std::vector<Prompt> prompts;
    // What the prompt replies. It starts as false, so a test that does not set it ends in
    // Postponed once an update is offered; an error here plays a prompt that could not be shown.
    Result<bool> answer { false };
    std::vector<std::uint8_t> package { bytes_of("#!/bin/sh\nexit 0\n") };
    // When set, the installer step of this build in place of the recording one.
    std::shared_ptr<Installer> platform_installer;

    // The target is fixed to windows, x86_64 and nsis whatever system the test runs on, so it
    // matches the single platform key that manifest() writes.
    UpdaterSettings settings() const
    {
        return { { endpoint }, signer.public_key_base64(), "2.5.3", { "windows", "x86_64", std::string("nsis") } };
    }

    // The signature is a parameter so that a test can pair a valid manifest with a signature from
    // a different key.
    std::string manifest(std::string const& version, std::string const& signature) const
    {
        return nlohmann::json { { "version", version },
            { "platforms", { { "windows-x86_64", { { "url", package_url }, { "signature", signature } } } } } }
            .dump();
    }

    // Signs the package as it is at this moment. A test that uses its own package must assign it
    // before this call, or verification fails before the installer is reached.
    void serve_release(std::string const& version = "2.6.0")
    {
        http.answer(endpoint, 200, manifest(version, signer.signature_base64(package)));
        http.answer(package_url, 200, std::string(package.begin(), package.end()));
    }

    Result<RoutineOutcome> run(UpdaterSettings const& with)
    {
        // Client, prompt and installer all answer inside the call, so the outcome is expected by
        // the time run_update_routine returns. The final callback refers to a local variable and
        // must not be called after that.
        RoutineDependencies dependencies { http_client,
            [this](Prompt const& prompt, std::function<void(Result<bool>)> reply) {
                prompts.push_back(prompt);
                reply(answer);
            },
            platform_installer ? platform_installer : installer_client, {} };
        std::optional<Result<RoutineOutcome>> outcome;
        run_update_routine(with, dependencies, [&outcome](Result<RoutineOutcome> value) {
            // A second answer is reported as a test failure; the later value then replaces the
            // first.
            EXPECT_FALSE(outcome) << "answered twice";
            outcome.emplace(std::move(value));
        });
        // Turns silence into an ordinary error, so the calling test fails with a text instead of
        // reading an empty optional.
        if (!outcome)
            return make_error(std::string("the routine did not answer"));
        return std::move(*outcome);
    }
    Result<RoutineOutcome> run() { return run(settings()); }
};

// Covers both ways a server says there is nothing new: status 204, and a 200 manifest whose
// version equals the installed 2.5.3.
TEST(UpdateRoutine, NoUpdateWithoutPrompt)
{
    for (auto status : { 204, 200 }) {
        Fixture f;
        f.serve_release("2.5.3");
        if (status == 204)
            f.http.answer(endpoint, 204);
        auto outcome = f.run();
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_EQ(*outcome, RoutineOutcome::NoUpdate);
        EXPECT_TRUE(f.prompts.empty());
        // One request means the manifest was read and the package was left alone.
        EXPECT_EQ(f.http.requests.size(), 1u);
    }
}

TEST(UpdateRoutine, LaterPostponesAndDownloadsNothing)
{
    Fixture f;
    f.serve_release();
    f.answer = false;
    auto outcome = f.run();
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, RoutineOutcome::Postponed);
    ASSERT_EQ(f.prompts.size(), 1u);
    EXPECT_EQ(f.prompts[0].title, "Update available");
    EXPECT_EQ(f.prompts[0].message, "Korvane POS 2.6.0 is available (you have 2.5.3).\nInstall and restart now?");
    EXPECT_EQ(f.prompts[0].accept, "Install now");
    EXPECT_EQ(f.prompts[0].cancel, "Later");
    // Comparing the whole log proves two things at once: the manifest was asked for as JSON, and
    // the package was not requested before the user agreed.
    EXPECT_EQ(f.http.requests, (std::vector<std::pair<std::string, std::string>> { { endpoint, "application/json" } }));
    EXPECT_TRUE(f.installer.installed.empty());
}

TEST(UpdateRoutine, InstallNowVerifiesAndInstallsThePackage)
{
    Fixture f;
    f.serve_release();
    f.answer = true;
    auto outcome = f.run();
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, RoutineOutcome::InstallerStarted);
    ASSERT_EQ(f.http.requests.size(), 2u);
    // The second request is the package, asked for as raw bytes rather than as JSON.
    EXPECT_EQ(f.http.requests[1], std::make_pair(std::string(package_url), std::string("application/octet-stream")));
    ASSERT_EQ(f.installer.installed.size(), 1u);
    EXPECT_EQ(f.installer.installed[0], f.package);
}

// Breaks one stage per case, from the manifest through the prompt to the signature check. Every
// case must end in an error that names its stage, with nothing handed to the installer.
TEST(UpdateRoutine, FailuresByStage)
{
    // Has its own random key id as well as its own key pair, so its signatures are told apart by
    // id.
    TestSigner stranger;
    struct Case {
        char const* name;
        // Runs on a fresh Fixture. The cases that need a valid release call serve_release() first
        // and then override a route, since the reverse order would undo the override.
        std::function<void(Fixture&)> arrange;
        std::string expected;
    };
    Case const cases[] = {
        { "404 on the manifest", [](Fixture& f) { f.http.answer(endpoint, 404); }, "Could not fetch a valid release JSON from the remote" },
        { "500 on the manifest", [](Fixture& f) { f.http.answer(endpoint, 500); }, "Could not fetch a valid release JSON from the remote" },
        { "unreachable", [](Fixture& f) { f.http.fail(endpoint, "error sending request for url: Connection refused"); },
            "error sending request for url: Connection refused" },
        { "not JSON", [](Fixture& f) { f.http.answer(endpoint, 200, "<html>"); }, "error decoding response body" },
        { "package 403", [](Fixture& f) { f.serve_release(); f.http.answer(package_url, 403); f.answer = true; },
            "`Download request failed with status: 403 Forbidden`" },
        { "package 404", [](Fixture& f) { f.serve_release(); f.http.answer(package_url, 404); f.answer = true; },
            "`Download request failed with status: 404 Not Found`" },
        { "signed with another key",
            [&stranger](Fixture& f) {
                f.serve_release();
                // The package is intact and its signature is genuine, but the settings still carry
                // the public key of the fixture's own signer. The next case is the opposite: the
                // right key id over altered bytes, which gives a different text.
                f.http.answer(endpoint, 200, f.manifest("2.6.0", stranger.signature_base64(f.package)));
                f.answer = true;
            },
            "signed with another key" },
        { "package changed after signing",
            [](Fixture& f) { f.serve_release(); f.http.answer(package_url, 200, "#!/bin/sh\nrm -rf ~\n"); f.answer = true; },
            "does not verify" },
        { "prompt failed", [](Fixture& f) { f.serve_release(); f.answer = make_error(std::string("no dialog service")); },
            "no dialog service" },
    };
    for (auto const& c : cases) {
        Fixture f;
        c.arrange(f);
        auto outcome = f.run();
        // Leaves the whole test at the first case that unexpectedly succeeds, since there would be
        // no error to read below. The case name says which one it was.
        ASSERT_FALSE(outcome) << c.name;
        // A substring match, so the routine may put other words around the expected text.
        EXPECT_NE(outcome.error().find(c.expected), std::string::npos) << c.name << ": " << outcome.error();
        EXPECT_TRUE(f.installer.installed.empty()) << c.name;
    }
}

TEST(UpdateRoutine, EndpointsInOrderAndSettingsChecked)
{
    Fixture f;
    auto settings = f.settings();
    // Three endpoints fail in different ways (no connection, a manifest without a version, status
    // 503) before the good one. Each must be passed over for the release to be found.
    settings.endpoints = { "https://down.test/latest.json", "https://bad.test/latest.json", "https://err.test/latest.json", endpoint };
    f.http.fail("https://down.test/latest.json", "refused");
    f.http.answer("https://bad.test/latest.json", 200, R"({"notes":"no version"})");
    f.http.answer("https://err.test/latest.json", 503);
    f.serve_release();
    auto outcome = f.run(settings);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, RoutineOutcome::Postponed);
    // Four manifest requests, one per endpoint. The default answer postpones the update, so no
    // package request is added.
    EXPECT_EQ(f.http.requests.size(), 4u);

    // A remembered error wins over "no valid release" when nothing usable came back.
    Fixture g;
    settings.endpoints = { "https://bad.test/latest.json", "https://err.test/latest.json" };
    g.http.answer("https://bad.test/latest.json", 200, R"({"notes":"no version"})");
    g.http.answer("https://err.test/latest.json", 503);
    auto failed = g.run(settings);
    ASSERT_FALSE(failed);
    // The 503 from the second endpoint comes later, yet it does not replace the parse error kept
    // from the first.
    EXPECT_EQ(failed.error(), "missing field `version`");

    settings.endpoints.clear();
    EXPECT_EQ(g.run(settings).error(), "Updater does not have any endpoints set.");
    // The second address has the right scheme but no host, and it is refused with the same text as
    // plain http.
    for (std::string const insecure : { "http://releases.test/latest.json", "https://" }) {
        settings.endpoints = { insecure };
        EXPECT_EQ(g.run(settings).error(), "The configured updater endpoint must use a secure protocol like `https`.") << insecure;
    }
    // Still the two requests of the first run on this fixture: the empty list and both insecure
    // addresses were refused before anything was sent.
    EXPECT_TRUE(g.http.requests.size() == 2u);
}

TEST(UpdateRoutine, AnAddressThatIsNotAUrlFailsAtOnceWithTheParsersMessage)
{
    // The first port is above 65535, the largest a port can be; the second opens an IPv6 bracket
    // and never closes it.
    for (std::string const bad : { "https://releases.test:99999/latest.json", "https://[::1/latest.json" }) {
        Fixture f;
        f.serve_release();
        auto settings = f.settings();
        // A good endpoint after the bad one is not tried: the settings are at fault.
        settings.endpoints = { bad, endpoint };
        auto outcome = f.run(settings);
        ASSERT_FALSE(outcome) << bad;
        // Searching backwards from position 0 can match only at the start, so this checks a
        // prefix. The next line checks that some parser message follows it, without fixing the
        // wording.
        EXPECT_EQ(outcome.error().rfind("invalid URL `" + bad + "`: ", 0), 0u) << outcome.error();
        EXPECT_GT(outcome.error().size(), ("invalid URL `" + bad + "`: ").size());
        EXPECT_TRUE(f.http.requests.empty()) << bad;
        EXPECT_TRUE(f.prompts.empty()) << bad;
    }
}

// Accepts every start and notes the program and its arguments without running anything, so tests
// can look at the written file afterwards.
class RecordingLauncher final : public Launcher {
public:
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    Result<void> start(std::string const& program, std::vector<std::string> const& arguments) override
    {
        started.emplace_back(program, arguments);
        return {};
    }
};

#ifndef _WIN32
// A package that cannot be unpacked answers with a text and leaves no
// temporary folder behind; the process goes on.
TEST(UpdateRoutine, APackageThatCannotBeUnpackedFailsWithATextAndLeavesNoFolder)
{
    auto const directory = korvane::testing::make_temporary_folder("korvane-routine-unpack");
    Fixture f;
    // The second file cannot be read back, once the first has been written.
    auto const zip = testing::damaged(
        testing::ZipWriter {}.add("bin/setup.sh", "#!/bin/sh\nexit 0\n").add("later.sh", "#!/bin/sh\necho damaged\n").bytes(), "echo damaged");
    // Assigned before serve_release(), so the signature covers the damaged archive. Verification
    // then passes and the failure comes from unpacking.
    f.package = zip;
    f.serve_release();
    f.answer = true;
    auto launcher = std::make_shared<RecordingLauncher>();
    // Puts the installer from make_installer in place of the recording one, writing into a folder
    // that the test can inspect.
    f.platform_installer = make_installer(launcher, {}, directory.string());
    auto outcome = f.run();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "failed to read the archive: CRC error");
    // A partly unpacked package must not be started, even though its first script was written
    // intact.
    EXPECT_TRUE(launcher->started.empty());
    EXPECT_TRUE(std::filesystem::is_empty(directory));
    std::filesystem::remove_all(directory);
}

TEST(ScriptInstaller, WritesPrivateExecutableAndStartsItWithInstallerArguments)
{
    // The process id keeps test processes that run at the same time out of each other's folder,
    // which matters because the entries are counted below.
    auto const directory = std::filesystem::temp_directory_path() / ("korvane-installer-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    auto launcher = std::make_shared<RecordingLauncher>();
    auto installer = make_installer(launcher, { "--kiosk" }, directory.string());

    auto const script = bytes_of("#!/bin/sh\nexit 0\n");
    ASSERT_TRUE(installer->install(script));
    ASSERT_EQ(launcher->started.size(), 1u);
    auto const& [program, arguments] = launcher->started[0];
    // The fixed switches come first, and the application's own arguments follow /ARGS. The order
    // is part of the check.
    EXPECT_EQ(arguments, (std::vector<std::string> { "/P", "/UPDATE", "/R", "/ARGS", "--kiosk" }));
    struct stat info {};
    ASSERT_EQ(::stat(program.c_str(), &info), 0);
    // The mask drops the file type bits. What remains must be read, write and execute for the
    // owner and nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Larger than the 17-byte script, so extra bytes in the file would show. The string is cut to
    // the number of bytes read; if the file cannot be opened it stays 64 zeros and the comparison
    // fails.
    std::string written(64, '\0');
    if (auto* file = std::fopen(program.c_str(), "rb")) {
        written.resize(std::fread(written.data(), 1, written.size(), file));
        std::fclose(file);
    }
    EXPECT_EQ(written, "#!/bin/sh\nexit 0\n");

    // Neither starts with the "#!" of a script. The first has the opening letters of a Windows
    // executable, which this platform's installer must refuse as well.
    for (auto const& foreign : { bytes_of("MZ\x90"), bytes_of("plain text") }) {
        auto refused = installer->install(foreign);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "invalid updater binary format");
    }
    // Still the one start of the valid script, so both refusals came before the launcher.
    EXPECT_EQ(launcher->started.size(), 1u);
    // A refused package leaves nothing behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory), std::filesystem::directory_iterator {}), 1);
    std::filesystem::remove_all(directory);
}
#endif

#ifdef _WIN32
// One argument holds a space and a non-ASCII letter and must reach the launcher as a single,
// unchanged element.
TEST(WindowsInstaller, LeavesOnlyTheInstallerAndStartsItWithInstallerArguments)
{
    auto const directory = korvane::testing::make_temporary_folder("korvane-installer-test");
    auto launcher = std::make_shared<RecordingLauncher>();
    auto installer = make_installer(launcher, { "--kiosk", "Kasse Süd" }, directory.string());

    auto const package = bytes_of("MZ stands in for an NSIS installer");
    ASSERT_TRUE(installer->install(package));
    ASSERT_EQ(launcher->started.size(), 1u);
    auto const& [program, arguments] = launcher->started[0];
    EXPECT_EQ(arguments, (std::vector<std::string> { "/P", "/UPDATE", "/R", "/ARGS", "--kiosk", "Kasse Süd" }));
    // The launcher receives the path as UTF-8. Going through u8string says so; a path built from a
    // plain string would be read in the ANSI code page on Windows.
    std::filesystem::path const written_path(std::u8string(program.begin(), program.end()));
    EXPECT_EQ(written_path.extension(), ".exe");
    std::ostringstream written;
    {
        // Binary mode keeps line ends as they are. The inner block closes the stream before the
        // folder is removed, because Windows refuses to delete a file that is held open this way.
        std::ifstream in(written_path, std::ios::binary);
        written << in.rdbuf();
    }
    EXPECT_EQ(written.str(), "MZ stands in for an NSIS installer");
    // The installer is all that is left: no empty name-reserving placeholder beside it.
    std::vector<std::filesystem::path> left;
    for (auto const& entry : std::filesystem::directory_iterator(directory))
        left.push_back(entry.path().filename());
    EXPECT_EQ(left, (std::vector<std::filesystem::path> { written_path.filename() }));
    std::filesystem::remove_all(directory);
}

// The MSI package goes to msiexec in the Windows folder, named as the wide
// environment gives it (the narrow one is in the ANSI code page); an
// installer that cannot start leaves no file behind.
TEST(WindowsInstaller, RunsMsiexecFromTheWindowsFolderAndRemovesAnInstallerThatCannotStart)
{
    auto const directory = korvane::testing::make_temporary_folder("korvane-msi-test");
    wchar_t saved[MAX_PATH] {};
    // Remembers whether the variable existed, so that it can be put back or removed again after
    // the install.
    auto const had_root = GetEnvironmentVariableW(L"SYSTEMROOT", saved, MAX_PATH) > 0;
    // Contains characters outside ASCII, so a path taken from the narrow environment could come
    // out with different bytes.
    _wputenv_s(L"SYSTEMROOT", L"C:\\W\u00efndows \u20ac");
    auto launcher = std::make_shared<RecordingLauncher>();
    auto installer = make_installer(launcher, {}, directory.string());
    auto const msi = std::vector<std::uint8_t> { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0 };
    ASSERT_TRUE(installer->install(msi));
    // Restored as soon as the install is over, since the variable belongs to the whole test
    // process. An empty value removes it.
    _wputenv_s(L"SYSTEMROOT", had_root ? saved : L"");
    ASSERT_EQ(launcher->started.size(), 1u);
    // The same folder in UTF-8: U+00EF becomes C3 AF and U+20AC becomes E2 82 AC. Had the package
    // been started directly, its own path would stand here.
    EXPECT_EQ(launcher->started[0].first, "C:\\W\xc3\xafndows \xe2\x82\xac\\System32\\msiexec.exe");

    class FailingLauncher final : public Launcher {
    public:
        Result<void> start(std::string const&, std::vector<std::string> const&) override
        {
            return make_error(std::string("Access is denied. (os error 5)"));
        }
    };
    // Both kinds of package are tried, because one is started through msiexec and the other by
    // itself, and each must clean up its file.
    for (auto const& package : { msi, bytes_of("MZ stands in for an NSIS installer") }) {
        // Empties the folder before each round, so that files from the successful install above or
        // from the previous round cannot affect the check below.
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
        auto failing = make_installer(std::make_shared<FailingLauncher>(), {}, directory.string());
        auto outcome = failing->install(package);
        ASSERT_FALSE(outcome);
        // The launcher's error must come through unchanged, not replaced by one from the cleanup.
        EXPECT_EQ(outcome.error(), "Access is denied. (os error 5)");
        EXPECT_TRUE(std::filesystem::is_empty(directory));
    }
    std::filesystem::remove_all(directory);
}

// The shell's own answer names the failure.
TEST(WindowsInstaller, AnInstallerThatCannotBeStartedFailsWithTheShellsReason)
{
    auto const directory = korvane::testing::make_temporary_folder("korvane-launch-test");
    // The file exists but its extension is registered to no program, which separates the second
    // case from the missing file of the first.
    std::ofstream(directory / "setup.korvane-unknown") << "MZ";
    struct Case {
        std::filesystem::path program;
        std::string ending;
    };
    Case const cases[] = {
        // The thread's last error says "path not found" here.
        { directory / "gone" / "korvane-pos-2.6.0-setup.exe", "its file was not found. (shell error 2)" },
        { directory / "setup.korvane-unknown", "no program is associated with its file type. (shell error 31)" },
    };
    for (auto const& c : cases) {
        auto const program = c.program.u8string();
        // Uses the real platform launcher, since the text under test comes from the shell's
        // result. Both programs are chosen so that nothing can start.
        auto started = platform_launcher()->start(std::string(program.begin(), program.end()), { "/P" });
        ASSERT_FALSE(started);
        // Only the ending is compared; the full text is printed if it differs.
        EXPECT_TRUE(started.error().ends_with(c.ending)) << started.error();
    }
    std::filesystem::remove_all(directory);
}

// What earlier updates left in the temporary folder goes, except what is
// still in use and what is not the updater's.
TEST(WindowsInstaller, LeftoverPackagesAreRemovedOnceFree)
{
    auto const directory = korvane::testing::make_temporary_folder("korvane-leftover-test");
    // Three names are free leftovers (.tmp.exe, .tmp.msi and bare .tmp), and a fourth is held open
    // below. The last two lack the full pattern: one has no kvu prefix, the other has the prefix
    // but no .tmp part.
    for (auto const* name : { "kvu1A2B.tmp.exe", "kvu3C4D.tmp.msi", "kvu5E6F.tmp", "kvu7A8B.tmp.exe", "setup.exe", "kvu.txt" })
        std::ofstream(directory / name) << "MZ";
    // An unpacked package is a folder with contents, so the cleanup must remove it recursively.
    std::filesystem::create_directories(directory / "kvz9C0D.tmp" / "bin");
    std::ofstream(directory / "kvz9C0D.tmp" / "bin" / "setup.exe") << "MZ";
    // Still running, as the installer that started this copy is.
    auto* held = CreateFileW((directory / "kvu7A8B.tmp.exe").wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
        OPEN_EXISTING, 0, nullptr);
    // The handle shares reading but not deletion, so Windows refuses to delete this file while it
    // is open. Without a valid handle the test would prove nothing.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto const folder = directory.u8string();
    remove_leftover_packages(std::string(folder.begin(), folder.end()));
    // Closed only after the cleanup has run, and before the folder is removed, which would
    // otherwise fail on the held file.
    CloseHandle(held);
    std::vector<std::string> left;
    for (auto const& entry : std::filesystem::directory_iterator(directory))
        left.push_back(entry.path().filename().string());
    // Directory iteration has no promised order, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string> { "kvu.txt", "kvu7A8B.tmp.exe", "setup.exe" }));
    std::filesystem::remove_all(directory);
}
#endif

}
}
