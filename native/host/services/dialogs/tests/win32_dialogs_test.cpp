// The Windows dialogs on a real window system (Wine in CI): a worker asks a
// blocking question while the UI thread runs its loop, and a watcher answers
// the dialog as a user would, by its buttons or Esc.

#include <korvane/dialogs/dialogs.hpp>
#include <korvane/shell/ui_dispatch.hpp>
#include <korvane/shell/win32_platform.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace korvane::dialogs {
namespace {

using namespace std::chrono_literals;

class NoEvents final : public shell::PlatformEvents {
public:
    void window_event(std::string const&, shell::WindowEvent const&) override {}
    void bridge_message(shell::BridgeMessage) override {}
    shell::AssetReply serve_asset(std::string_view) override { return {}; }
};

struct Seen {
    std::wstring texts; // the controls' texts, one per line
    bool found { false };
};

std::wstring control_texts(HWND dialog)
{
    std::wstring texts;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) -> BOOL {
            wchar_t text[1024] {};
            SendMessageW(child, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
            *reinterpret_cast<std::wstring*>(data) += std::wstring(text) + L"\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

HWND find_own_dialog(wchar_t const* title)
{
    for (auto* window = FindWindowExW(nullptr, nullptr, L"#32770", title); window;
         window = FindWindowExW(nullptr, window, L"#32770", title)) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId() && IsWindowVisible(window))
            return window;
    }
    return nullptr;
}

// How the watcher answers: press the button with this text, or Esc when empty.
Seen answer_dialog(wchar_t const* title, std::wstring const& button_text, std::wstring const& expected_text)
{
    Seen seen;
    auto const deadline = std::chrono::steady_clock::now() + 20s;
    HWND dialog = nullptr;
    while (!dialog && std::chrono::steady_clock::now() < deadline) {
        dialog = find_own_dialog(title);
        if (!dialog)
            std::this_thread::sleep_for(50ms);
    }
    if (!dialog)
        return seen;
    seen.found = true;
    while (std::chrono::steady_clock::now() < deadline) {
        seen.texts = control_texts(dialog);
        if (seen.texts.find(expected_text) != std::wstring::npos)
            break;
        std::this_thread::sleep_for(50ms);
    }
    HWND target = nullptr;
    for (auto* child = FindWindowExW(dialog, nullptr, L"Button", nullptr); child;
         child = FindWindowExW(dialog, child, L"Button", nullptr)) {
        wchar_t text[128] {};
        SendMessageW(child, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
        if (!target)
            target = child; // Esc goes to any button; the first will do
        if (!button_text.empty() && button_text == text) {
            target = child;
            break;
        }
    }
    if (button_text.empty())
        PostMessageW(target ? target : dialog, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    else
        // What a click on the button tells its dialog.
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(target), BN_CLICKED), reinterpret_cast<LPARAM>(target));
    return seen;
}

struct Case {
    char const* name;
    MessageDialogRequest request;
    wchar_t const* title;
    std::wstring press; // empty: Esc
    bool accepted;
};

MessageDialogRequest update_prompt()
{
    MessageDialogRequest request;
    request.message = "Korvane POS 2.6.0 is available (you have 2.5.3).\nInstall and restart now?";
    request.title = "Update available";
    request.buttons = ButtonSet::OkCancelCustom;
    request.accept_label = "Install now";
    request.cancel_label = "Later";
    return request;
}

TEST(Win32Dialogs, BlockingQuestionsFromAWorkerAreAnsweredByTheButtonPressed)
{
    auto const cases = {
        Case { "Install now", update_prompt(), L"Update available", L"Install now", true },
        Case { "Later", update_prompt(), L"Update available", L"Later", false },
        Case { "update prompt closed with Esc", update_prompt(), L"Update available", L"", false },
        Case { "confirm OK", confirm_request("Delete this time entry?", ""), L"Korvane POS", L"OK", true },
        Case { "confirm Cancel", confirm_request("Delete this time entry?", ""), L"Korvane POS", L"Cancel", false },
        Case { "confirm closed with Esc", confirm_request("Delete this time entry?", ""), L"Korvane POS", L"", false },
    };

    shell::ShellContext context;
    NoEvents events;
    auto platform = shell::make_win32_platform(nullptr);
    ASSERT_TRUE(platform->init(context, events));

    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        std::wstring expected = test.request.buttons == ButtonSet::OkCancelCustom ? L"Install and restart now?" : L"Delete this time entry?";
        auto watcher = std::async(std::launch::async, [&] { return answer_dialog(test.title, test.press, expected); });
        auto asked = std::async(std::launch::async, [&] {
            auto answer = show_message_blocking(*platform_dialogs(), test.request, "Korvane POS");
            shell::ui_dispatch([&] { platform->quit_loop(); });
            return answer;
        });
        platform->run_loop();
        ASSERT_EQ(asked.wait_for(30s), std::future_status::ready);
        auto answer = asked.get();
        auto seen = watcher.get();
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer.value(), test.accepted);
        EXPECT_TRUE(seen.found);
        EXPECT_NE(seen.texts.find(expected), std::wstring::npos);
        if (test.request.buttons == ButtonSet::OkCancelCustom) {
            EXPECT_NE(seen.texts.find(L"Install now"), std::wstring::npos);
            EXPECT_NE(seen.texts.find(L"Later"), std::wstring::npos);
        }
        // The next round runs the loop again.
        platform.reset();
        platform = shell::make_win32_platform(nullptr);
        ASSERT_TRUE(platform->init(context, events));
    }
}

TEST(Win32Dialogs, ABlockingQuestionOnTheUiThreadFailsAtOnce)
{
    shell::ShellContext context;
    NoEvents events;
    auto platform = shell::make_win32_platform(nullptr);
    ASSERT_TRUE(platform->init(context, events));
    auto answer = show_message_blocking(*platform_dialogs(), update_prompt(), "Korvane POS");
    EXPECT_FALSE(answer);
}
// Two questions asked at once: they are shown one at a time, and the first is
// answered the moment its own button is pressed, not when the second closes.
TEST(Win32Dialogs, TwoQuestionsAreShownOneAtATimeAndEachAnsweredByItsOwnButton)
{
    shell::ShellContext context;
    NoEvents events;
    auto platform = shell::make_win32_platform(nullptr);
    ASSERT_TRUE(platform->init(context, events));

    auto ask = [](MessageDialogRequest request) {
        return std::async(std::launch::async,
            [request] { return show_message_blocking(*platform_dialogs(), request, "Korvane POS"); });
    };
    std::future<Result<bool>> update;
    std::future<Result<bool>> confirm;
    std::atomic<bool> second_shown_while_first_open { false };
    std::atomic<bool> first_answered_at_once { false };
    auto user = std::async(std::launch::async, [&] {
        auto wait_for_dialog = [](wchar_t const* title) {
            for (int i = 0; i < 400 && !find_own_dialog(title); ++i)
                std::this_thread::sleep_for(50ms);
        };
        update = ask(update_prompt());
        wait_for_dialog(L"Update available");
        confirm = ask(confirm_request("Delete this time entry?", ""));
        std::this_thread::sleep_for(1s);
        second_shown_while_first_open = find_own_dialog(L"Korvane POS") != nullptr;
        answer_dialog(L"Update available", L"Later", L"Install and restart now?");
        first_answered_at_once = update.wait_for(10s) == std::future_status::ready;
        wait_for_dialog(L"Korvane POS");
        answer_dialog(L"Korvane POS", L"OK", L"Delete this time entry?");
        (void)confirm.wait_for(20s);
        shell::ui_dispatch([&] { platform->quit_loop(); });
    });
    platform->run_loop();
    ASSERT_EQ(user.wait_for(60s), std::future_status::ready);

    EXPECT_FALSE(second_shown_while_first_open);
    EXPECT_TRUE(first_answered_at_once);
    ASSERT_EQ(update.wait_for(0s), std::future_status::ready);
    auto const later = update.get();
    ASSERT_TRUE(later) << later.error();
    EXPECT_FALSE(later.value());
    ASSERT_EQ(confirm.wait_for(0s), std::future_status::ready);
    auto const ok = confirm.get();
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_TRUE(ok.value());
}

// A worker that asks when the UI thread's loop will never run again (its
// message window is gone) is told so instead of waiting for ever, whether it
// asked just before the window went or after.
TEST(Win32Dialogs, AQuestionWhoseLoopIsGoneFailsInsteadOfWaitingForEver)
{
    shell::ShellContext context;
    NoEvents events;
    for (auto const asked_before : { true, false }) {
        SCOPED_TRACE(asked_before ? "asked before the window went" : "asked after");
        auto platform = shell::make_win32_platform(nullptr);
        ASSERT_TRUE(platform->init(context, events));
        // Detached: a worker that hangs must not hang the test program too.
        auto answer = std::make_shared<std::promise<Result<bool>>>();
        auto result = answer->get_future();
        auto worker = [answer] { answer->set_value(show_message_blocking(*platform_dialogs(), update_prompt(), "Korvane POS")); };
        if (asked_before) {
            std::thread(worker).detach();
            std::this_thread::sleep_for(300ms);
            platform.reset();
        } else {
            platform.reset();
            std::thread(worker).detach();
        }
        ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
        EXPECT_FALSE(result.get());
    }
}

}
}
