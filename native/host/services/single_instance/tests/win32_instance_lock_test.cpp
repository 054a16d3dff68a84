// The Windows instance lock's hand-over as a new copy makes it, with the two
// calls towards the running copy recorded (and still made), under Wine.

#include <korvane/single_instance/handover.hpp>
#include <korvane/single_instance/win32_instance_lock.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace korvane::single_instance {
namespace {

using ::testing::ElementsAre;

TEST(Win32InstanceLock, ANewCopyLetsTheRunningCopyTakeTheForegroundBeforeItSends)
{
    auto const identifier = "com.korvane.lock-test-" + std::to_string(GetCurrentProcessId());
    std::vector<LockMessage> received;
    auto running = make_instance_lock(identifier);
    ASSERT_EQ(running->acquire([&](LockMessage const& message) { received.push_back(message); }), LockRole::Running);

    std::vector<std::string> calls;
    auto const system = system_handover_calls();
    Win32HandoverCalls recorded {
        [&](DWORD process) {
            calls.push_back("AllowSetForegroundWindow " + std::to_string(process));
            return system.allow_set_foreground_window(process);
        },
        [&](HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
            calls.push_back("SendMessageW " + std::to_string(message));
            return system.send_message(window, message, wparam, lparam);
        },
    };
    auto second = make_win32_instance_lock(identifier, recorded);
    ASSERT_EQ(second->acquire({}), LockRole::NewCopy);
    auto const text = encode_handover("C:\\Data", { "pos.exe" });
    ASSERT_TRUE(second->send(LockMessage { handover_tag, text }));

    // Both copies are this process here; the id is the running copy's.
    EXPECT_THAT(calls,
        ElementsAre("AllowSetForegroundWindow " + std::to_string(GetCurrentProcessId()), "SendMessageW 74"));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.front().data, text);
    running->release();
}

// Windows lets a folder name hold a lone surrogate (Wine cannot make one, so
// the names are given here as the current directory would give them).
TEST(Win32InstanceLock, AWorkingDirectoryThatIsNotUnicodeIsSentAsNone)
{
    struct Case {
        std::wstring directory;
        std::string text;
    };
    for (auto const& test : std::vector<Case> {
             { L"C:\\Data", "C:\\Data" },
             { L"C:\\Caf\u00E9 \U0001F600", "C:\\Caf\xC3\xA9 \xF0\x9F\x98\x80" },
             { std::wstring(L"C:\\till") + wchar_t(0xD800), "" },
             { std::wstring(L"C:\\") + wchar_t(0xDC00) + L"x", "" },
         })
        EXPECT_EQ(working_directory_text(test.directory), test.text) << test.text;
    EXPECT_EQ(working_directory_text(std::filesystem::current_path().wstring()), current_working_directory());
}

}
}
