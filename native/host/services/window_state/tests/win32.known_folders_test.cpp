// The Windows known folder of the window-state file: the roaming application-data
// folder of the user (under Wine: the prefix's), and a save that lands there.

#include <korvane/window_state/window_state.hpp>

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace korvane::window_state {
namespace {

std::filesystem::path appdata()
{
    wchar_t buffer[MAX_PATH] = {};
    DWORD const length = GetEnvironmentVariableW(L"APPDATA", buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::filesystem::path(buffer) : std::filesystem::path();
}

TEST(RoamingKnownFolders, TheConfigurationFolderIsNamedByTheIdentifierInRoamingAppData)
{
    auto const roaming = appdata();
    ASSERT_FALSE(roaming.empty()) << "APPDATA is not set";
    auto const folders = make_known_folders();
    auto const folder = folders->config_folder("com.korvane.pos");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, roaming / "com.korvane.pos");
    // Identifiers are UTF-8.
    auto const named = folders->config_folder("com.korvane.kassé");
    ASSERT_TRUE(named) << named.error();
    EXPECT_EQ(named->filename().wstring(), L"com.korvane.kass\u00e9");
}

TEST(RoamingKnownFolders, AStateFileIsWrittenThereAndReadBack)
{
    auto const folder = make_known_folders()->config_folder("com.korvane.pos.known-folder-test");
    ASSERT_TRUE(folder) << folder.error();
    auto const file = *folder / ".window-state.json";
    ASSERT_TRUE(write_file_atomically(file, "{}"));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    EXPECT_EQ(text.str(), "{}");
    // Nothing but the file in the folder: no temporary left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(*folder), std::filesystem::directory_iterator {}), 1);
    std::filesystem::remove_all(*folder);
}

}
}
