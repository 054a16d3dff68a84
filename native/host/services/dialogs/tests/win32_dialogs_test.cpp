// The Windows dialogs on a real window system (Wine in CI): a worker asks a
// blocking question while the UI thread runs its loop, and a watcher answers
// the dialog as a user would, by its buttons or Esc.

#include <korvane/dialogs/dialogs.hpp>
#include <korvane/dialogs/win32_task_dialog.hpp>
#include <korvane/dialogs/testing/update_prompt.hpp>
#include <korvane/shell/ui_dispatch.hpp>
#include <korvane/shell/win32_platform.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <optional>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
    bool unfocused { true }; // no control had the focus when Enter went to the prompt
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

// The key a barcode scanner ends its code with, sent where the keyboard's
// input goes: the control with the focus, or the prompt itself while none
// has it (another program's window in front, say).
std::wstring const enter_key = L"\r";
// Enter sent to the prompt itself while a window of the test is in front and
// no control of the prompt has the focus: the prompt's default button answers.
std::wstring const enter_on_prompt = L"\r\r";

// How the watcher answers: press the button with this text, Enter, or Esc
// when empty.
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
    if (button_text == enter_key) {
        GUITHREADINFO input {};
        input.cbSize = sizeof(input);
        GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &input);
        PostMessageW(input.hwndFocus ? input.hwndFocus : dialog, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    } else if (button_text == enter_on_prompt) {
        // A window of this thread in front takes the focus from the prompt.
        auto* front = CreateWindowExW(0, L"STATIC", L"in front", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
            nullptr, GetModuleHandleW(nullptr), nullptr);
        SetForegroundWindow(front);
        SetActiveWindow(front);
        GUITHREADINFO input {};
        input.cbSize = sizeof(input);
        for (auto const until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(20ms)) {
            GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &input);
            if (!input.hwndFocus)
                break;
        }
        seen.unfocused = input.hwndFocus == nullptr;
        PostMessageW(dialog, WM_KEYDOWN, VK_RETURN, 0x001C0001);
        DestroyWindow(front);
    } else if (button_text.empty())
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
    std::wstring press; // empty: Esc; enter_key, enter_on_prompt: Enter
    bool accepted;
};

using testing::update_prompt;

// Each case asked by a worker while the UI thread runs its loop, and
// answered by the watcher.
void ask_and_answer(std::initializer_list<Case> cases)
{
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
        EXPECT_TRUE(seen.unfocused);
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

TEST(Win32Dialogs, BlockingQuestionsFromAWorkerAreAnsweredByTheButtonPressed)
{
    ask_and_answer({
        Case { "Install now", update_prompt(), L"Update available", L"Install now", true },
        Case { "Later", update_prompt(), L"Update available", L"Later", false },
        Case { "update prompt closed with Esc", update_prompt(), L"Update available", L"", false },
        Case { "Enter on the update prompt is Later", update_prompt(), L"Update available", enter_key, false },
        Case { "Enter with no control focused is Later", update_prompt(), L"Update available", enter_on_prompt, false },
        Case { "confirm OK", confirm_request("Delete this time entry?", ""), L"Korvane POS", L"OK", true },
        Case { "confirm Cancel", confirm_request("Delete this time entry?", ""), L"Korvane POS", L"Cancel", false },
        Case { "confirm closed with Esc", confirm_request("Delete this time entry?", ""), L"Korvane POS", L"", false },
    });
}

HRESULT WINAPI no_task_dialog(TASKDIALOGCONFIG const*, int*, int*, BOOL*) { return E_NOTIMPL; }

// Without common controls 6 no task dialog can be shown: a message box asks
// the same question, with the prompt's own button texts, and again only its
// accept button accepts.
TEST(Win32Dialogs, WhereNoTaskDialogCanBeShownAMessageBoxAsks)
{
    struct Restore {
        ~Restore() { use_task_dialog_call(nullptr); }
    } restore;
    use_task_dialog_call(&no_task_dialog);
    ask_and_answer({
        Case { "Install now", update_prompt(), L"Update available", L"Install now", true },
        Case { "Later", update_prompt(), L"Update available", L"Later", false },
        Case { "update prompt closed with Esc", update_prompt(), L"Update available", L"", false },
        Case { "Enter on the update prompt is Later", update_prompt(), L"Update available", enter_key, false },
        Case { "Enter with no control focused is Later", update_prompt(), L"Update available", enter_on_prompt, false },
        Case { "alert OK", alert_request("Delete this time entry?", ""), L"Korvane POS", L"OK", true },
        Case { "confirm OK", confirm_request("Delete this time entry?", ""), L"Korvane POS", L"OK", true },
        Case { "confirm closed with Esc", confirm_request("Delete this time entry?", ""), L"Korvane POS", L"", false },
    });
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
// A window of the shell as far as the dialogs use it: its label and handle.
class TestWindow final : public shell::Window {
public:
    explicit TestWindow(HWND window) : m_window(window) {}
    std::string const& label() const override { return m_label; }
    std::string title() const override { return {}; }
    double scale_factor() const override { return 1.0; }
    bool is_resizable() const override { return true; }
    Result<shell::Size> inner_size() const override { return unsupported<shell::Size>(); }
    Result<shell::Position> outer_position() const override { return unsupported<shell::Position>(); }
    Result<bool> is_maximized() const override { return unsupported<bool>(); }
    Result<bool> is_minimized() const override { return unsupported<bool>(); }
    Result<bool> is_visible() const override { return unsupported<bool>(); }
    Result<bool> is_decorated() const override { return unsupported<bool>(); }
    Result<bool> is_fullscreen() const override { return unsupported<bool>(); }
    Result<bool> is_focused() const override { return unsupported<bool>(); }
    Result<shell::Size> outer_size() const override { return unsupported<shell::Size>(); }
    Result<shell::Position> inner_position() const override { return unsupported<shell::Position>(); }
    Result<std::vector<shell::Monitor>> available_monitors() const override { return unsupported<std::vector<shell::Monitor>>(); }
    std::optional<shell::Monitor> current_monitor() const override { return std::nullopt; }
    std::optional<shell::Monitor> primary_monitor() const override { return std::nullopt; }
    Result<void> set_size(shell::Size) override { return unsupported<void>(); }
    Result<void> set_position(shell::Position) override { return unsupported<void>(); }
    Result<void> set_decorations(bool) override { return unsupported<void>(); }
    Result<void> set_fullscreen(bool) override { return unsupported<void>(); }
    Result<void> maximize() override { return unsupported<void>(); }
    Result<void> unmaximize() override { return unsupported<void>(); }
    Result<void> unminimize() override { return unsupported<void>(); }
    Result<void> show() override { return unsupported<void>(); }
    Result<void> set_focus() override { return unsupported<void>(); }
    Result<void> close() override { return unsupported<void>(); }
    Result<void> toggle_devtools() override { return unsupported<void>(); }
    void* native_window() const override { return m_window; }

private:
    template<typename T>
    static Result<T> unsupported() { return make_error(std::string("unsupported")); }

    std::string m_label { "main" };
    HWND m_window;
};

// The window "main": closing it destroys it and ends the loop, as the shell
// does with its last window.
std::function<void()> g_main_destroyed;

LRESULT CALLBACK main_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_CLOSE) {
        DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY && g_main_destroyed)
        g_main_destroyed();
    return DefWindowProcW(window, message, wparam, lparam);
}

HWND create_main_window()
{
    WNDCLASSEXW window_class {};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &main_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"KorvaneDialogsTestMain";
    RegisterClassExW(&window_class);
    auto* window = CreateWindowExW(0, L"KorvaneDialogsTestMain", L"Korvane POS main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50,
        50, 640, 480, nullptr, nullptr, window_class.hInstance, nullptr);
    return window;
}

// Our visible dialog with this title whose texts hold `text`.
HWND find_dialog_with(wchar_t const* title, std::wstring const& text)
{
    for (auto* window = FindWindowExW(nullptr, nullptr, L"#32770", title); window;
         window = FindWindowExW(nullptr, window, L"#32770", title)) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId() && IsWindowVisible(window) && control_texts(window).find(text) != std::wstring::npos)
            return window;
    }
    return nullptr;
}

HWND wait_for_dialog_with(wchar_t const* title, std::wstring const& text, std::chrono::seconds limit = 20s)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto* found = find_dialog_with(title, text))
            return found;
        if (std::chrono::steady_clock::now() >= deadline)
            return nullptr;
        std::this_thread::sleep_for(50ms);
    }
}

void press(HWND dialog, std::wstring const& button_text)
{
    for (auto* child = FindWindowExW(dialog, nullptr, L"Button", nullptr); child;
         child = FindWindowExW(dialog, child, L"Button", nullptr)) {
        wchar_t text[128] {};
        SendMessageW(child, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
        if (button_text == text) {
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(child), BN_CLICKED), reinterpret_cast<LPARAM>(child));
            return;
        }
    }
    ADD_FAILURE() << "no button " << std::string(button_text.begin(), button_text.end());
}

// Whether `box` covers any button of `dialog`.
bool covers_a_button(RECT const& box, HWND dialog)
{
    for (auto* child = FindWindowExW(dialog, nullptr, L"Button", nullptr); child;
         child = FindWindowExW(dialog, child, L"Button", nullptr)) {
        RECT button {}, common {};
        if (IsWindowVisible(child) && GetWindowRect(child, &button) && IntersectRect(&common, &box, &button))
            return true;
    }
    return false;
}

MessageDialogRequest newer_prompt()
{
    auto request = update_prompt();
    request.message = "Korvane POS 2.7.0 is available (you have 2.5.3).\nInstall and restart now?";
    return request;
}

std::future<Result<bool>> ask(MessageDialogRequest request, TestWindow* main)
{
    return std::async(std::launch::async, [request, main] {
        return show_message_blocking(*platform_dialogs(), request, "Korvane POS",
            [main](std::string const& label) -> shell::Window* { return main && label == "main" ? main : nullptr; });
    });
}

// The update prompt holds back nothing: with it open, the window stays
// usable, a second prompt stands beside it and the page's alert comes up
// modal to the window. Each answers its own caller when its own button is
// pressed: "Later" on the first, while the others stay open.
TEST(Win32Dialogs, PromptsStandSideBySideAndEachIsAnsweredByItsOwnButton)
{
    shell::ShellContext context;
    NoEvents events;
    auto platform = shell::make_win32_platform(nullptr);
    ASSERT_TRUE(platform->init(context, events));
    auto* main_window = create_main_window();
    ASSERT_NE(main_window, nullptr);
    TestWindow main(main_window);

    std::future<Result<bool>> first;
    std::future<Result<bool>> second;
    std::future<Result<bool>> alert;
    std::atomic<bool> window_usable_with_prompt_open { false };
    std::atomic<bool> all_three_shown { false };
    std::atomic<bool> prompts_have_no_owner { false };
    std::atomic<bool> alert_owned_by_window { false };
    std::atomic<bool> first_answered_at_once { false };
    std::atomic<bool> others_stayed { false };
    auto user = std::async(std::launch::async, [&] {
        first = ask(update_prompt(), &main);
        auto* first_dialog = wait_for_dialog_with(L"Update available", L"2.6.0");
        window_usable_with_prompt_open = first_dialog && IsWindowEnabled(main_window);
        second = ask(newer_prompt(), &main);
        alert = ask(alert_request("Copied to clipboard!", "main"), &main);
        auto* second_dialog = wait_for_dialog_with(L"Update available", L"2.7.0");
        auto* alert_dialog = wait_for_dialog_with(L"Korvane POS", L"Copied to clipboard!");
        all_three_shown = first_dialog && second_dialog && alert_dialog && IsWindowVisible(first_dialog);
        prompts_have_no_owner = first_dialog && second_dialog && !GetWindow(first_dialog, GW_OWNER) && !GetWindow(second_dialog, GW_OWNER);
        alert_owned_by_window = alert_dialog && GetWindow(alert_dialog, GW_OWNER) == main_window;
        if (first_dialog)
            press(first_dialog, L"Later");
        first_answered_at_once = first.wait_for(10s) == std::future_status::ready;
        others_stayed = second.wait_for(0s) == std::future_status::timeout && alert.wait_for(0s) == std::future_status::timeout
            && find_dialog_with(L"Update available", L"2.7.0") && find_dialog_with(L"Korvane POS", L"Copied to clipboard!");
        if (alert_dialog)
            press(alert_dialog, L"OK");
        (void)alert.wait_for(10s);
        if (second_dialog)
            press(second_dialog, L"Install now");
        (void)second.wait_for(10s);
        shell::ui_dispatch([&] { platform->quit_loop(); });
    });
    platform->run_loop();
    ASSERT_EQ(user.wait_for(60s), std::future_status::ready);
    DestroyWindow(main_window);

    EXPECT_TRUE(window_usable_with_prompt_open);
    EXPECT_TRUE(all_three_shown) << "the second prompt and the alert were not on screen while the first prompt was open";
    EXPECT_TRUE(prompts_have_no_owner);
    EXPECT_TRUE(alert_owned_by_window);
    EXPECT_TRUE(first_answered_at_once);
    EXPECT_TRUE(others_stayed);
    auto expect_answer = [](std::future<Result<bool>>& answer, bool accepted, char const* which) {
        ASSERT_EQ(answer.wait_for(0s), std::future_status::ready) << which;
        auto const value = answer.get();
        ASSERT_TRUE(value) << which << ": " << value.error();
        EXPECT_EQ(value.value(), accepted) << which;
    };
    expect_answer(first, false, "first prompt");
    expect_answer(alert, true, "alert");
    expect_answer(second, true, "second prompt");
}

// Prompts opened one after the other, as the start-up check and the manual
// check open theirs: each new one stands clear of the buttons of every one
// already open, and none leaves the screen.
TEST(Win32Dialogs, PromptsOpenTogetherKeepEveryButtonInSight)
{
    shell::ShellContext context;
    NoEvents events;
    auto platform = shell::make_win32_platform(nullptr);
    ASSERT_TRUE(platform->init(context, events));

    std::vector<std::future<Result<bool>>> asked;
    std::vector<std::string> failures;
    auto user = std::async(std::launch::async, [&] {
        std::vector<HWND> open;
        for (int prompt = 0; prompt < 3; ++prompt) {
            auto request = update_prompt();
            auto const version = L"2." + std::to_wstring(6 + prompt) + L".0";
            request.message = "Korvane POS 2." + std::to_string(6 + prompt) + ".0 is available (you have 2.5.3).\nInstall and restart now?";
            asked.push_back(ask(request, nullptr));
            auto* dialog = wait_for_dialog_with(L"Update available", version);
            if (!dialog) {
                failures.push_back("prompt " + std::to_string(prompt) + " never came up");
                break;
            }
            RECT box {}, screen {};
            GetWindowRect(dialog, &box);
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0);
            if (box.left < screen.left || box.top < screen.top || box.right > screen.right || box.bottom > screen.bottom)
                failures.push_back("prompt " + std::to_string(prompt) + " leaves the screen");
            for (std::size_t earlier = 0; earlier < open.size(); ++earlier) {
                RECT other {};
                GetWindowRect(open[earlier], &other);
                if (covers_a_button(box, open[earlier]))
                    failures.push_back("prompt " + std::to_string(prompt) + " at " + std::to_string(box.left) + ","
                        + std::to_string(box.top) + " covers the buttons of prompt " + std::to_string(earlier) + " at "
                        + std::to_string(other.left) + "," + std::to_string(other.top));
            }
            open.push_back(dialog);
        }
        for (auto* dialog : open)
            press(dialog, L"Later");
        for (auto& answer : asked)
            (void)answer.wait_for(10s);
        shell::ui_dispatch([&] { platform->quit_loop(); });
    });
    platform->run_loop();
    ASSERT_EQ(user.wait_for(60s), std::future_status::ready);
    for (auto const& failure : failures)
        ADD_FAILURE() << failure;
    for (auto& answer : asked) {
        ASSERT_EQ(answer.wait_for(0s), std::future_status::ready);
        auto const value = answer.get();
        EXPECT_TRUE(value && !value.value());
    }
}

// Nobody pressed anything: the window closed as the installer closes it, or
// the loop told to end, with two prompts and the page's confirm open and a
// second confirm waiting. None of them counts as accepted, the waiting one is
// never shown, and every caller has its answer when the loop ends, while the
// platform lives on (as it does while the updater keeps the application
// handle): nothing waits for the platform to go.
TEST(Win32Dialogs, DialogsNobodyAnsweredAreNeverAcceptedWhenTheProgramEnds)
{
    struct Ending {
        char const* name;
        bool close_window; // else the loop is told to quit
    };
    for (auto const& ending : { Ending { "WM_CLOSE to the window", true }, Ending { "the loop told to quit", false } }) {
        SCOPED_TRACE(ending.name);
        shell::ShellContext context;
        NoEvents events;
        auto platform = shell::make_win32_platform(nullptr);
        ASSERT_TRUE(platform->init(context, events));
        auto* main_window = create_main_window();
        ASSERT_NE(main_window, nullptr);
        TestWindow main(main_window);
        g_main_destroyed = [&] { platform->quit_loop(); };

        std::future<Result<bool>> prompt = ask(update_prompt(), &main);
        std::future<Result<bool>> newer;
        std::future<Result<bool>> confirm;
        std::future<Result<bool>> waiting;
        std::atomic<bool> all_open { false };
        std::atomic<bool> waiting_shown { false };
        auto user = std::async(std::launch::async, [&] {
            auto* prompt_dialog = wait_for_dialog_with(L"Update available", L"2.6.0");
            newer = ask(newer_prompt(), &main);
            confirm = ask(confirm_request("Void this sale?", "main"), &main);
            auto* confirm_dialog = wait_for_dialog_with(L"Korvane POS", L"Void this sale?");
            waiting = ask(confirm_request("Print the receipt again?", "main"), &main);
            auto* newer_dialog = wait_for_dialog_with(L"Update available", L"2.7.0");
            all_open = prompt_dialog && newer_dialog && confirm_dialog;
            if (ending.close_window)
                PostMessageW(main_window, WM_CLOSE, 0, 0);
            else
                shell::ui_dispatch([&] { platform->quit_loop(); });
            // Watches for the waiting confirm until the loop has ended.
            while (!waiting_shown && waiting.wait_for(50ms) == std::future_status::timeout)
                waiting_shown = find_dialog_with(L"Korvane POS", L"Print the receipt again?") != nullptr;
        });
        platform->run_loop();
        // The bounds only say "never hangs".
        ASSERT_EQ(user.wait_for(120s), std::future_status::ready);
        g_main_destroyed = nullptr;

        EXPECT_TRUE(all_open);
        EXPECT_FALSE(waiting_shown);
        struct Asked {
            std::future<Result<bool>>* answer;
            bool on_screen; // else it may still have been on its way
        };
        for (auto const& asked : { Asked { &prompt, true }, Asked { &newer, true }, Asked { &confirm, true }, Asked { &waiting, false } }) {
            ASSERT_TRUE(asked.answer->valid());
            ASSERT_EQ(asked.answer->wait_for(120s), std::future_status::ready);
            auto const value = asked.answer->get();
            // A dialog that was up answers "no"; a question still on its way
            // may instead be told that there is no answer.
            if (asked.on_screen) {
                ASSERT_TRUE(value) << value.error();
            }
            EXPECT_FALSE(value && value.value());
        }
        // A prompt answers once its dialog has gone.
        EXPECT_EQ(find_dialog_with(L"Update available", L"Install and restart now?"), nullptr);
        platform.reset();
        if (IsWindow(main_window))
            DestroyWindow(main_window);
    }
}
// A question asked when the UI thread's loop will never run again (its
// message window is gone) is never accepted and leaves nobody waiting for
// ever, whether it was queued just before the window went or asked after.
TEST(Win32Dialogs, AQuestionWhoseLoopIsGoneFailsInsteadOfWaitingForEver)
{
    shell::ShellContext context;
    NoEvents events;
    for (auto const asked_before : { true, false }) {
        SCOPED_TRACE(asked_before ? "queued before the window went" : "asked after");
        auto platform = shell::make_win32_platform(nullptr);
        ASSERT_TRUE(platform->init(context, events));
        auto answer = std::make_shared<std::promise<Result<bool>>>();
        auto result = answer->get_future();
        if (asked_before) {
            // Queued here, so it is in the loop's queue once the call returns;
            // the caller holds only a promise that the dropped work breaks.
            show_message_async(*platform_dialogs(), update_prompt(), "Korvane POS", {},
                [answer](Result<bool> accepted) { answer->set_value(std::move(accepted)); });
            platform.reset();
        } else {
            platform.reset();
            // Detached: a worker that hangs must not hang the test program too.
            std::thread([answer] {
                answer->set_value(show_message_blocking(*platform_dialogs(), update_prompt(), "Korvane POS"));
            }).detach();
        }
        answer.reset();
        // The bound only says "never hangs".
        ASSERT_EQ(result.wait_for(60s), std::future_status::ready);
        try {
            auto const value = result.get();
            EXPECT_FALSE(value && value.value());
        } catch (std::future_error const&) {
            // Dropped unrun: told that no answer will come.
        }
    }
}

}
}
