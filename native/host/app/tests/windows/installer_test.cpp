// The NSIS installer as the updater starts it, under Wine: "/P /UPDATE /R
// /ARGS" and the program's arguments install over the running copy's folder
// and start the program again with those arguments, also when the updater's
// own install step starts it; an MSI package goes through msiexec, whose
// launch action starts the program with its arguments; and the packaged
// program file carries the installer kind "nsis".

#include "installed_copy.hpp"

#include <korvane/testing/win32_process.hpp>
#include <korvane/updater/installer.hpp>
#include <korvane/win32_text.hpp>

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

using korvane::testing::build_path;
using korvane::testing::InstalledCopy;
using korvane::testing::read_all;

TEST(Installer, TheUpdatersInstallStepStartsTheNsisInstallerWhichStartsTheProgramWithItsArguments)
{
    InstalledCopy copy("korvane-install-step-test");
    auto const package = read_all(build_path(KORVANE_TEST_INSTALLER));
    ASSERT_FALSE(package.empty());
    auto installer = korvane::updater::make_installer(korvane::updater::platform_launcher(), { "--kiosk", "Kass\xc3\xa9" });
    auto const bytes = std::span(reinterpret_cast<std::uint8_t const*>(package.data()), package.size());
    auto started = installer->install(bytes);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(copy.started_with(), "\"" + copy.program() + "\" --kiosk Kass\xc3\xa9");
}

// Removes the MSI test product, so that each run installs it afresh.
void remove_msi_product(std::filesystem::path const& package)
{
    auto const removed = korvane::testing::start(L"C:\\windows\\system32\\msiexec.exe",
        L"/x \"" + package.wstring() + L"\" /qn");
    ASSERT_NE(removed.process, nullptr);
    ASSERT_NE(korvane::testing::finish(removed, 120000), -1);
}

TEST(Installer, TheUpdatersInstallStepRunsAnMsiPackageWhoseLaunchActionStartsTheProgramWithItsArguments)
{
    InstalledCopy copy("korvane-msi-step-test");
    auto const package_file = build_path(KORVANE_TEST_MSI);
    auto const package = read_all(package_file);
    ASSERT_FALSE(package.empty());
    remove_msi_product(package_file);

    // The package is written to a folder whose name has a space, as the
    // temporary folder of a user named with one is.
    auto const temp = copy.folder / "Temp Folder";
    std::filesystem::create_directories(temp);
    auto const temp_text = temp.u8string();
    auto installer = korvane::updater::make_installer(korvane::updater::platform_launcher(), { "--kiosk", "Kass\xc3\xa9" },
        std::string(temp_text.begin(), temp_text.end()));
    auto const bytes = std::span(reinterpret_cast<std::uint8_t const*>(package.data()), package.size());
    auto started = installer->install(bytes);
    ASSERT_TRUE(started) << started.error();

    auto const line = copy.started_with();
    int count = 0;
    auto** arguments = CommandLineToArgvW(korvane::win32::widen(line).c_str(), &count);
    ASSERT_NE(arguments, nullptr) << line;
    std::vector<std::string> words;
    for (int i = 0; i < count; ++i)
        words.push_back(korvane::win32::narrow(arguments[i]));
    LocalFree(arguments);
    ASSERT_EQ(words.size(), 3u) << line;
    EXPECT_TRUE(words[0].ends_with("\\KorvaneMsiTest\\korvane-pos.exe")) << line;
    EXPECT_EQ(words[1], "--kiosk");
    EXPECT_EQ(words[2], "Kass\xc3\xa9");
    remove_msi_product(package_file);
}

TEST(Installer, AnUpdateInstallsOverTheRunningCopyAndStartsTheProgramAgainWithItsArguments)
{
    InstalledCopy copy("korvane-installer-test");
    auto const& folder = copy.folder;

    auto const installer = build_path(KORVANE_TEST_INSTALLER);
    std::wstring command = L"\"" + installer.wstring() + L"\" /P /UPDATE /R /ARGS --kiosk \"a b\" Kassé|2";
    STARTUPINFOW startup {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process {};
    ASSERT_TRUE(CreateProcessW(installer.wstring().c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
        &startup, &process));
    auto const waited = WaitForSingleObject(process.hProcess, 120000);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0);
    EXPECT_EQ(code, 0u);

    auto const started_with = copy.started_with();
    EXPECT_TRUE(std::filesystem::exists(folder / "installed" / "korvane-pos.exe"));
    EXPECT_TRUE(std::filesystem::exists(folder / "installed" / "uninstall.exe"));
    EXPECT_EQ(started_with, "\"" + copy.program() + "\" --kiosk \"a b\" Kass\xc3\xa9|2");
}

// Installs the test installer's program silently into the copy's folder, as
// a first install does.
void install_first(InstalledCopy const& copy)
{
    auto const setup = korvane::testing::start(build_path(KORVANE_TEST_INSTALLER), L"/S");
    ASSERT_NE(setup.process, nullptr);
    ASSERT_EQ(korvane::testing::finish(setup, 120000), 0);
    ASSERT_TRUE(std::filesystem::exists(copy.folder / "installed" / "korvane-pos.exe"));
}

enum class CopyWindow { None, Answering, Hung };

// Starts the installed program as a copy that stays running for `hold_ms`
// (with a window of the program's own, which closing ends, when asked; or
// with one that never answers), and returns once it runs.
korvane::testing::Started start_running_copy(InstalledCopy const& copy, char const* name, int hold_ms, CopyWindow window)
{
    auto const output = copy.folder / name;
    SetEnvironmentVariableW(L"KORVANE_PROBE_OUTPUT", output.wstring().c_str());
    SetEnvironmentVariableW(L"KORVANE_PROBE_HOLD_MS", std::to_wstring(hold_ms).c_str());
    SetEnvironmentVariableW(L"KORVANE_PROBE_WINDOW", window != CopyWindow::None ? L"1" : nullptr);
    SetEnvironmentVariableW(L"KORVANE_PROBE_HUNG", window == CopyWindow::Hung ? L"1" : nullptr);
    auto running = korvane::testing::start(copy.folder / "installed" / "korvane-pos.exe", L"--running");
    SetEnvironmentVariableW(L"KORVANE_PROBE_OUTPUT", copy.output.wstring().c_str());
    SetEnvironmentVariableW(L"KORVANE_PROBE_HOLD_MS", nullptr);
    SetEnvironmentVariableW(L"KORVANE_PROBE_WINDOW", nullptr);
    SetEnvironmentVariableW(L"KORVANE_PROBE_HUNG", nullptr);
    for (int i = 0; i < 300 && !std::filesystem::exists(output); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(std::filesystem::exists(output)) << "the installed copy did not start";
    return running;
}

bool install_record_exists()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, korvane::testing::uninstall_key, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The updater starts the installer in passive mode while the copy that
// started it is still ending: the installer waits for it (no Abort/Retry/
// Ignore), then installs and starts the program again.
TEST(Installer, APassiveUpdateWaitsForTheRunningCopyToEnd)
{
    InstalledCopy copy("korvane-installer-wait-test");
    install_first(copy);
    auto running = start_running_copy(copy, "running.txt", 4000, CopyWindow::None);
    ASSERT_NE(running.process, nullptr);

    auto setup = korvane::testing::start(build_path(KORVANE_TEST_INSTALLER), L"/P /UPDATE /R /ARGS --kiosk");
    ASSERT_NE(setup.process, nullptr);
    EXPECT_EQ(korvane::testing::finish(setup, 90000), 0) << "the installer did not finish by itself";
    // The running copy ended by itself, and only then was it replaced.
    EXPECT_EQ(korvane::testing::finish(running, 1000), 0);
    EXPECT_EQ(copy.started_with(), "\"" + copy.program() + "\" --kiosk");
}

// A passive update over a copy whose window hangs: the installer's wait
// ends at its bound (a request to a hung window holds up nothing), with
// nothing changed, no box waiting for a click and exit code 2; and with /R
// the program is started again, so an unattended till does not stay closed.
TEST(Installer, APassiveUpdateOverACopyThatHangsGivesUpInTimeWithoutABoxAndStartsTheProgramAgain)
{
    InstalledCopy copy("korvane-installer-hung-test");
    install_first(copy);
    auto hung = start_running_copy(copy, "hung.txt", 120000, CopyWindow::Hung);
    ASSERT_NE(hung.process, nullptr);

    auto setup = korvane::testing::start(build_path(KORVANE_TEST_INSTALLER), L"/P /UPDATE /R /ARGS --kiosk");
    ASSERT_NE(setup.process, nullptr);
    // What the bound guards: the wait is bounded as a whole (20 s, on the
    // clock around every step), not per step. Were each request to the hung
    // window to add its own 5 s, as it once did, the wait would take about
    // 70 s; 45 s leaves 25 s beyond the bound for the installer's own start
    // and end under Wine on a busy machine, and stays well below those 70 s.
    EXPECT_EQ(korvane::testing::finish(setup, 45000), 2) << "the installer did not give up by itself in time";
    EXPECT_EQ(copy.started_with(), "\"" + copy.program() + "\" --kiosk");
    EXPECT_TRUE(std::filesystem::exists(copy.folder / "installed" / "korvane-pos.exe"));
    TerminateProcess(hung.process, 1);
    korvane::testing::finish(hung, 10000);
}

// Holds a file as a virus scanner that reads it does: mapped read-only, with
// every kind of sharing, so that it can still be opened for writing (the
// installer's wait for a running copy passes) but not written anew.
class MappedFile {
public:
    explicit MappedFile(std::filesystem::path const& path)
        : m_file(CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
        if (m_file != INVALID_HANDLE_VALUE)
            m_mapping = CreateFileMappingW(m_file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (m_mapping)
            m_view = MapViewOfFile(m_mapping, FILE_MAP_READ, 0, 0, 0);
    }
    MappedFile(MappedFile const&) = delete;
    MappedFile& operator=(MappedFile const&) = delete;
    ~MappedFile()
    {
        if (m_view)
            UnmapViewOfFile(m_view);
        if (m_mapping)
            CloseHandle(m_mapping);
        if (m_file != INVALID_HANDLE_VALUE)
            CloseHandle(m_file);
    }
    bool held() const { return m_view != nullptr; }

private:
    HANDLE m_file { INVALID_HANDLE_VALUE };
    HANDLE m_mapping { nullptr };
    void const* m_view { nullptr };
};

// A passive update after the running copy has ended, whose program file
// still cannot be written (held by another program): the installer ends as
// when the copy keeps running, with 2, no box waiting for a click, and with
// /R the program started again, rather than staying on a page that waits for
// a click nobody gives.
TEST(Installer, APassiveUpdateWhoseProgramFileCannotBeWrittenEndsWith2WithoutABoxAndStartsTheProgramAgain)
{
    InstalledCopy copy("korvane-installer-held-file-test");
    install_first(copy);
    MappedFile const held(copy.folder / "installed" / "korvane-pos.exe");
    ASSERT_TRUE(held.held()) << "could not map the installed program file";

    auto setup = korvane::testing::start(build_path(KORVANE_TEST_INSTALLER), L"/P /UPDATE /R /ARGS --kiosk");
    ASSERT_NE(setup.process, nullptr);
    // What the bound guards: the installer ends by itself. No copy runs, so
    // its wait passes at once (a few seconds in all); the bound leaves ample
    // room for Wine on a busy machine.
    EXPECT_EQ(korvane::testing::finish(setup, 90000), 2) << "the installer did not end by itself";
    EXPECT_EQ(copy.started_with(), "\"" + copy.program() + "\" --kiosk");
}

// A visible top-level window of `process` whose controls' texts hold `needle`.
HWND find_window_with_text(DWORD process, std::wstring const& needle)
{
    struct Search {
        DWORD process;
        std::wstring needle;
        HWND found;
    } search { process, needle, nullptr };
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& state = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != state.process || !IsWindowVisible(window))
                return TRUE;
            std::wstring texts;
            EnumChildWindows(
                window,
                [](HWND child, LPARAM inner) -> BOOL {
                    wchar_t text[1024] {};
                    SendMessageW(child, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
                    *reinterpret_cast<std::wstring*>(inner) += std::wstring(text) + L"\n";
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&texts));
            if (texts.find(state.needle) == std::wstring::npos)
                return TRUE;
            state.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND wait_for_window_with_text(DWORD process, std::wstring const& needle, std::chrono::seconds limit)
{
    for (auto const deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
        if (auto* found = find_window_with_text(process, needle))
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
}

// By hand, when the program file cannot be replaced: the box says why, and
// after its OK the installer ends with 2, rather than staying on a page that
// says it completed (or was aborted) with only Cancel to press. The file is
// held either by a copy of the program that does not close, or, after the
// copy has gone, by another program.
enum class Holder { RunningCopy, OtherProgram };

char const* holder_name(Holder holder)
{
    return holder == Holder::RunningCopy ? "ACopyThatDoesNotClose" : "AnotherProgramHoldingTheFile";
}

// The name GoogleTest prints for a row.
void PrintTo(Holder holder, std::ostream* out) { *out << holder_name(holder); }

// Ends a started process that is still there when the test leaves, on
// every path (a failed assertion included).
struct EndsWithTheTest {
    korvane::testing::Started& started;
    ~EndsWithTheTest()
    {
        if (started.process) {
            TerminateProcess(started.process, 1);
            korvane::testing::finish(started, 10000);
        }
    }
};

class InstallerByHand : public ::testing::TestWithParam<Holder> { };

TEST_P(InstallerByHand, TheBoxSaysWhyAndTheInstallerThenEndsWith2)
{
    InstalledCopy copy("korvane-installer-by-hand-test");
    install_first(copy);
    auto const installed = copy.folder / "installed";
    std::wstring reason;
    std::optional<MappedFile> held;
    korvane::testing::Started stubborn;
    if (GetParam() == Holder::RunningCopy) {
        reason = L"Korvane POS is still running. Close it and try again.";
        stubborn = start_running_copy(copy, "stubborn.txt", 120000, CopyWindow::None);
        ASSERT_NE(stubborn.process, nullptr);
    } else {
        reason = L"korvane-pos.exe could not be written to " + installed.wstring()
            + L", so Korvane POS was not installed. Another program may be using the file: try again later.";
        held.emplace(installed / "korvane-pos.exe");
        ASSERT_TRUE(held->held()) << "could not map the installed program file";
    }
    EndsWithTheTest const copy_ends { stubborn };

    auto setup = korvane::testing::start(build_path(KORVANE_TEST_INSTALLER), L"");
    ASSERT_NE(setup.process, nullptr);
    // The folder page, whose Install button starts the installation.
    auto* page = wait_for_window_with_text(setup.id, installed.wstring(), std::chrono::seconds(60));
    auto* install = page ? GetDlgItem(page, IDOK) : nullptr;
    EXPECT_NE(install, nullptr) << "no folder page with its Install button";
    if (install)
        PostMessageW(install, BM_CLICK, 0, 0);

    auto* box = install ? wait_for_window_with_text(setup.id, reason, std::chrono::seconds(60)) : nullptr;
    EXPECT_NE(box, nullptr) << "no box saying why";
    if (box)
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    // The installer ends with the test too: finish ends it when it stays.
    EXPECT_EQ(korvane::testing::finish(setup, box ? 20000 : 0), 2) << "the installer stayed open after the box";
    EXPECT_TRUE(std::filesystem::exists(installed / "korvane-pos.exe"));
}

INSTANTIATE_TEST_SUITE_P(Installer, InstallerByHand, ::testing::Values(Holder::RunningCopy, Holder::OtherProgram),
    [](::testing::TestParamInfo<Holder> const& row) { return std::string(holder_name(row.param)); });

// Uninstalling while the program runs: it is asked to close first; a copy
// that does not close keeps everything in place and the uninstaller ends
// with an error.
TEST(Installer, UninstallClosesTheRunningProgramFirstOrRemovesNothing)
{
    InstalledCopy copy("korvane-uninstall-test");
    auto const installed = copy.folder / "installed";
    auto const uninstall = installed / "uninstall.exe";
    auto const in_place = L"/S _?=" + installed.wstring();

    install_first(copy);
    auto stubborn = start_running_copy(copy, "stubborn.txt", 120000, CopyWindow::None);
    ASSERT_NE(stubborn.process, nullptr);
    auto refused = korvane::testing::start(uninstall, in_place);
    EXPECT_EQ(korvane::testing::finish(refused, 90000), 2);
    EXPECT_TRUE(std::filesystem::exists(installed / "korvane-pos.exe"));
    EXPECT_TRUE(std::filesystem::exists(uninstall));
    EXPECT_TRUE(install_record_exists());
    TerminateProcess(stubborn.process, 1);
    korvane::testing::finish(stubborn, 10000);

    auto windowed = start_running_copy(copy, "windowed.txt", 120000, CopyWindow::Answering);
    ASSERT_NE(windowed.process, nullptr);
    auto removed = korvane::testing::start(uninstall, in_place);
    EXPECT_EQ(korvane::testing::finish(removed, 90000), 0);
    // Closed through its window, as the user would close it.
    EXPECT_EQ(korvane::testing::finish(windowed, 1000), 0);
    EXPECT_FALSE(std::filesystem::exists(installed / "korvane-pos.exe"));
    EXPECT_FALSE(install_record_exists());
}

// The uninstaller started by hand first shows what it will remove, and
// removes nothing until the user goes on.
TEST(Installer, TheInteractiveUninstallerAsksFirst)
{
    InstalledCopy copy("korvane-uninstall-confirm-test");
    auto const installed = copy.folder / "installed";
    install_first(copy);
    auto uninstaller = korvane::testing::start(installed / "uninstall.exe", L"_?=" + installed.wstring());
    ASSERT_NE(uninstaller.process, nullptr);

    // The confirmation page names the folder it removes from.
    struct Search {
        DWORD process;
        std::wstring folder;
        bool found;
    } search { uninstaller.id, installed.wstring(), false };
    for (int i = 0; i < 300 && !search.found; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto& state = *reinterpret_cast<Search*>(data);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                if (owner != state.process)
                    return TRUE;
                EnumChildWindows(
                    window,
                    [](HWND child, LPARAM inner) -> BOOL {
                        auto& found = *reinterpret_cast<Search*>(inner);
                        wchar_t text[1024] {};
                        SendMessageW(child, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
                        if (std::wstring(text).find(found.folder) != std::wstring::npos)
                            found.found = true;
                        return !found.found;
                    },
                    data);
                return !state.found;
            },
            reinterpret_cast<LPARAM>(&search));
    }
    EXPECT_TRUE(search.found) << "no confirmation page";
    EXPECT_TRUE(std::filesystem::exists(installed / "korvane-pos.exe"));
    EXPECT_TRUE(install_record_exists());
    // Cancel.
    EXPECT_NE(korvane::testing::finish(uninstaller, 3000), 0);
    EXPECT_TRUE(std::filesystem::exists(installed / "korvane-pos.exe"));
}

TEST(Installer, ThePackagedProgramFileSaysItWasInstalledByNsis)
{
    auto const bytes = read_all(build_path(KORVANE_PACKAGED_PROGRAM));
    ASSERT_FALSE(bytes.empty());
    std::string const marker = "KORVANE-INSTALLER-KIND:";
    auto const at = bytes.find(marker);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(bytes.substr(at + marker.size(), 5), std::string("nsis\0", 5));
    EXPECT_EQ(bytes.find(marker, at + 1), std::string::npos);
}

}
