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
