// Two copies of a program on the Win32 shell under Wine. The first finds no
// web-engine runtime and shows the missing-runtime dialog; its message window
// still takes hand-overs meanwhile, because the dialog runs the same loop. A
// second copy hands over its arguments, non-ASCII text included, and ends
// with 0; Esc on the dialog ends the first copy with 101.

#include <korvane/testing/win32_process.hpp>
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using korvane::testing::build_path;
using korvane::testing::read_all;
using korvane::testing::Started;
using korvane::testing::start;
using korvane::testing::finish;

using namespace std::chrono_literals;

struct Search {
    DWORD process;
    HWND found;
};

HWND wait_for_error_dialog(DWORD process)
{
    auto const deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        Search search { process, nullptr };
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto& state = *reinterpret_cast<Search*>(data);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                wchar_t title[64] {};
                GetWindowTextW(window, title, 64);
                if (owner == state.process && std::wstring(title) == L"Error" && IsWindowVisible(window)) {
                    state.found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        std::this_thread::sleep_for(100ms);
    }
    return nullptr;
}

bool has_top_level_window(DWORD process)
{
    Search search { process, nullptr };
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& state = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == state.process && IsWindowVisible(window)) {
                state.found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found != nullptr;
}

TEST(Win32Handover, ASecondCopyHandsOverWhileTheFirstShowsTheMissingRuntimeDialog)
{
    auto const program = build_path(KORVANE_SHELL_PROBE);
    auto const folder = std::filesystem::temp_directory_path() / "korvane-handover-test";
    std::filesystem::create_directories(folder);
    auto const log = folder / "handover.txt";
    std::filesystem::remove(log);
    SetEnvironmentVariableW(L"KORVANE_HANDOVER_LOG", log.wstring().c_str());
    // No runtime for this user: an empty folder stands for the runtime's.
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder.wstring().c_str());

    auto first = start(program, L"");
    ASSERT_TRUE(first.process);
    auto* dialog = wait_for_error_dialog(first.id);
    ASSERT_TRUE(dialog) << "the missing-runtime dialog did not appear";

    auto second = start(program, L"--kiosk \"Kassé 2\" tab|bar");
    ASSERT_TRUE(second.process);
    auto const second_id = second.id;
    EXPECT_EQ(finish(second, 60000), 0);
    EXPECT_FALSE(has_top_level_window(second_id));

    auto const received = read_all(log);
    auto const expected_program = program.u8string();
    EXPECT_NE(received.find(std::string(expected_program.begin(), expected_program.end()) + "\n--kiosk\nKass\xc3\xa9 2\ntab\nbar\n"),
        std::string::npos)
        << received;

    // Esc on the dialog: the first copy ends with the start-up failure code.
    auto* button = FindWindowExW(dialog, nullptr, L"Button", nullptr);
    PostMessageW(button ? button : dialog, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    EXPECT_EQ(finish(first, 60000), 101);
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
    std::filesystem::remove_all(folder);
}

}
