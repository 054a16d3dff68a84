// A per-user install of the program for the Windows installer tests: a folder
// recorded as the running copy's install folder (so the NSIS installer puts the
// program there) and the file the started stand-in program writes its command
// line to. Windows builds only; tests that use it share the install record.
#pragma once

#include <korvane/testing/win32_process.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace korvane::testing {

inline constexpr wchar_t const* uninstall_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\com.korvane.pos";

struct InstalledCopy {
    std::filesystem::path folder;
    std::filesystem::path output;

    explicit InstalledCopy(char const* name)
    {
        folder = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "installed");
        output = folder / "started-with.txt";
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, uninstall_key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        auto const location = (folder / "installed").wstring();
        RegSetValueExW(key, L"InstallLocation", 0, REG_SZ, reinterpret_cast<BYTE const*>(location.c_str()),
            static_cast<DWORD>((location.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        SetEnvironmentVariableW(L"KORVANE_PROBE_OUTPUT", output.wstring().c_str());
    }
    InstalledCopy(InstalledCopy const&) = delete;
    InstalledCopy& operator=(InstalledCopy const&) = delete;
    ~InstalledCopy() { RegDeleteKeyW(HKEY_CURRENT_USER, uninstall_key); }

    // What the started program was started with; empty when it did not start in time.
    std::string started_with() const
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The probe writes its file under another name and renames it, so once there it is whole.
        while (!std::filesystem::exists(output) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return read_all(output);
    }

    std::string program() const
    {
        auto const path = (folder / "installed" / "korvane-pos.exe").u8string();
        return std::string(path.begin(), path.end());
    }
};

}
