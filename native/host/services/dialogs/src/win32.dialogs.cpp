// Windows message dialogs, all of them task dialogs (common controls 6, which
// the program file's manifest asks for; a message box with the same buttons
// where no task dialog can be shown): OK, OK and Cancel, or two buttons of
// the caller's own. Prompts open together stand in a cascade, each clear of
// the buttons of those before it.
//
// A dialog with no owner (the update prompt) runs on a thread of its own, in
// that thread's own loop, so it holds back nothing: the window stays usable,
// the page shows its own dialogs meanwhile, and a second prompt stands beside
// the first. Each answers its caller when its own button is pressed, in any
// order. A dialog with an owner (the page's alert and confirm) is modal to
// that window, on the UI thread; those are shown one at a time, since one put
// up inside another's loop could not return before the inner one closed.
//
// Only a press of a dialog's accept button accepts it. A dialog that ends any
// other way (Esc, the close box, its window destroyed, the loop ending with
// the program) answers Closed. Each dialog's timer looks whether the UI loop
// has ended, as the shell says it; a dialog open then closes, and its caller
// is answered even where no loop is left to carry the answer.

#include <korvane/win32_text.hpp>
#include <korvane/dialogs/dialogs.hpp>
#include <korvane/dialogs/placement.hpp>
#include <korvane/dialogs/win32_task_dialog.hpp>
#include <korvane/shell/ui_dispatch.hpp>
#include <korvane/shell/win32_platform.hpp>

#include <windows.h>
#include <commctrl.h>

#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace korvane::dialogs {

namespace {

using korvane::win32::widen;

using Kind = DialogAnswer::Kind;

constexpr int accept_button_id = 100;
constexpr int cancel_button_id = 101;

std::atomic<TaskDialogCall> g_task_dialog { nullptr };

// The prompts on screen (dialogs without an owner), each placed clear of the
// buttons of those before it. Any thread.
class OpenPrompts {
public:
    // Moves `dialog`, about to be shown where the system put it, along the
    // cascade, and counts it among the open ones.
    void place(HWND dialog)
    {
        std::lock_guard const lock(m_lock);
        // A prompt closed since has no buttons to keep clear.
        std::erase_if(m_open, [](HWND open) { return !IsWindow(open); });
        std::vector<ScreenBox> kept;
        for (auto* open : m_open)
            kept.push_back(buttons_of(open));
        RECT own {};
        MONITORINFO monitor {};
        monitor.cbSize = sizeof(monitor);
        if (!kept.empty() && GetWindowRect(dialog, &own)
            && GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor)) {
            auto const placed = cascade_placement(box_of(own), box_of(monitor.rcWork), kept);
            if (placed.left != own.left || placed.top != own.top)
                SetWindowPos(dialog, nullptr, static_cast<int>(placed.left), static_cast<int>(placed.top), 0, 0,
                    SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        m_open.push_back(dialog);
    }

private:
    static ScreenBox box_of(RECT const& rect) { return { rect.left, rect.top, rect.right, rect.bottom }; }

    // Where a dialog's buttons are, on the screen: the smallest box round
    // them, or the whole dialog where it has none to find.
    static ScreenBox buttons_of(HWND dialog)
    {
        struct Found {
            RECT box {};
            bool any { false };
        } found;
        EnumChildWindows(
            dialog,
            [](HWND child, LPARAM data) -> BOOL {
                wchar_t name[16] {};
                RECT rect {};
                if (IsWindowVisible(child) && GetClassNameW(child, name, static_cast<int>(std::size(name))) != 0
                    && lstrcmpiW(name, L"Button") == 0 && GetWindowRect(child, &rect)) {
                    auto& seen = *reinterpret_cast<Found*>(data);
                    if (seen.any)
                        UnionRect(&seen.box, &seen.box, &rect);
                    else
                        seen.box = rect;
                    seen.any = true;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        if (!found.any)
            GetWindowRect(dialog, &found.box);
        return box_of(found.box);
    }

    std::mutex m_lock;
    std::vector<HWND> m_open;
};

OpenPrompts& open_prompts()
{
    static OpenPrompts prompts;
    return prompts;
}

// The message box that asks in place of a task dialog that cannot be shown.
// Its buttons get the caller's texts, and the cancel button is the default,
// as in the task dialog; the box is set in the cascade of prompts.
struct MessageBoxLabels {
    std::wstring accept;
    std::wstring cancel;
    HHOOK hook { nullptr };
};
thread_local MessageBoxLabels* t_message_box = nullptr;

LRESULT CALLBACK on_message_box_event(int code, WPARAM wparam, LPARAM lparam)
{
    auto* labels = t_message_box;
    if (code == HCBT_ACTIVATE && labels) {
        auto* box = reinterpret_cast<HWND>(wparam);
        t_message_box = nullptr; // once, at the first activation
        if (!labels->accept.empty()) {
            SetDlgItemTextW(box, IDOK, labels->accept.c_str());
            SetDlgItemTextW(box, IDCANCEL, labels->cancel.c_str());
            // The box's default id too, not only the focus: Enter that
            // reaches the box while none of its buttons has the focus
            // answers with it (Wine's box keeps IDOK there).
            SendMessageW(box, DM_SETDEFID, IDCANCEL, 0);
        }
        if (!GetWindow(box, GW_OWNER))
            open_prompts().place(box);
        return CallNextHookEx(labels->hook, code, wparam, lparam);
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

DialogAnswer run_message_box(MessageDialogRequest const& request, std::string const& caption, HWND owner)
{
    auto const buttons = dialog_buttons(request);
    auto const custom = request.buttons == ButtonSet::OkCancelCustom;
    UINT style = MB_SETFOREGROUND;
    style |= request.kind == MessageKind::Error ? MB_ICONERROR : request.kind == MessageKind::Warning ? MB_ICONWARNING : MB_ICONINFORMATION;
    style |= request.buttons == ButtonSet::Ok ? MB_OK : MB_OKCANCEL;
    if (custom)
        style |= MB_DEFBUTTON2;
    MessageBoxLabels labels { custom ? widen(buttons[0].label) : std::wstring(), custom ? widen(buttons[1].label) : std::wstring() };
    labels.hook = SetWindowsHookExW(WH_CBT, &on_message_box_event, nullptr, GetCurrentThreadId());
    t_message_box = labels.hook ? &labels : nullptr;
    int const pressed = MessageBoxW(owner, widen(request.message).c_str(), widen(caption).c_str(), style);
    t_message_box = nullptr;
    if (labels.hook)
        UnhookWindowsHookEx(labels.hook);
    // Esc and the close box answer IDCANCEL, which gives no one a "yes".
    if (pressed == IDOK)
        return custom ? buttons[0].answer : DialogAnswer { Kind::Ok, {} };
    if (pressed == IDCANCEL && request.buttons != ButtonSet::Ok)
        return custom ? buttons[1].answer : DialogAnswer { Kind::Cancel, {} };
    return { Kind::Closed, {} };
}

PCWSTR task_dialog_icon(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Warning:
        return TD_WARNING_ICON;
    case MessageKind::Error:
        return TD_ERROR_ICON;
    case MessageKind::Info:
        break;
    }
    return TD_INFORMATION_ICON;
}

// What one dialog's callback keeps: the button pressed, if any.
struct DialogRun {
    int pressed { 0 };
    bool closing { false };
};

HRESULT CALLBACK on_task_dialog_event(HWND dialog, UINT notification, WPARAM wparam, LPARAM, LONG_PTR data)
{
    auto& run = *reinterpret_cast<DialogRun*>(data);
    switch (notification) {
    case TDN_CREATED:
        shell::close_task_dialog_on_escape(dialog);
        if (!GetWindow(dialog, GW_OWNER))
            open_prompts().place(dialog);
        SetForegroundWindow(dialog);
        break;
    case TDN_BUTTON_CLICKED:
        // The first press ends the dialog; what ends it later does not count.
        if (run.pressed == 0)
            run.pressed = static_cast<int>(wparam);
        break;
    case TDN_TIMER:
        // The program is ending: the dialog goes without an answer.
        if (!run.closing && shell::ui_loop_ended()) {
            run.closing = true;
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        }
        break;
    default:
        break;
    }
    return S_OK;
}

DialogAnswer run_task_dialog(MessageDialogRequest const& request, std::string const& caption, HWND owner)
{
    auto const buttons = dialog_buttons(request);
    auto const custom = request.buttons == ButtonSet::OkCancelCustom;
    std::wstring const accept = custom ? widen(buttons[0].label) : std::wstring();
    std::wstring const cancel = custom ? widen(buttons[1].label) : std::wstring();
    auto const title = widen(caption);
    auto const content = widen(request.message);
    TASKDIALOG_BUTTON choices[] = { { accept_button_id, accept.c_str() }, { cancel_button_id, cancel.c_str() } };

    DialogRun run;
    TASKDIALOGCONFIG config {};
    config.cbSize = sizeof(config);
    config.hwndParent = owner;
    config.hInstance = GetModuleHandleW(nullptr);
    // Esc and the close box close it without an answer; the timer looks
    // whether the UI loop has ended.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_CALLBACK_TIMER;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = task_dialog_icon(request.kind);
    config.pszContent = content.c_str();
    if (custom) {
        config.cButtons = 2;
        config.pButtons = choices;
        // An Enter (a barcode scanner's, say) must not accept: the cancel
        // button is the default.
        config.nDefaultButton = cancel_button_id;
    } else {
        config.dwCommonButtons = request.buttons == ButtonSet::OkCancel ? (TDCBF_OK_BUTTON | TDCBF_CANCEL_BUTTON) : TDCBF_OK_BUTTON;
        config.nDefaultButton = IDOK;
    }
    config.pfCallback = &on_task_dialog_event;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(&run);
    int returned = 0;
    auto* const show = g_task_dialog.load();
    if (FAILED((show ? show : &TaskDialogIndirect)(&config, &returned, nullptr, nullptr)))
        return run_message_box(request, caption, owner);
    // Both the press the dialog was told of and the button it returned: a
    // dialog ended without a press may still return its default button.
    if (run.pressed == 0 || run.pressed != returned)
        return { Kind::Closed, {} };
    if (custom) {
        if (returned == accept_button_id)
            return buttons[0].answer;
        if (returned == cancel_button_id)
            return buttons[1].answer;
        return { Kind::Closed, {} };
    }
    if (returned == IDOK)
        return { Kind::Ok, {} };
    if (returned == IDCANCEL && request.buttons == ButtonSet::OkCancel)
        return { Kind::Cancel, {} };
    return { Kind::Closed, {} };
}

class Win32Dialogs final : public Dialogs {
public:
    void show(MessageDialogRequest const& request, std::string const& caption, shell::Window* owner,
        std::function<void(DialogAnswer)> on_answer) override
    {
        auto* owner_window = owner ? static_cast<HWND>(owner->native_window()) : nullptr;
        Pending pending { request, caption, owner_window, std::move(on_answer) };
        if (!owner_window)
            return show_on_own_thread(std::move(pending));
        shell::ui_dispatch([this, pending = std::move(pending)]() mutable { present(std::move(pending)); });
    }

private:
    struct Pending {
        MessageDialogRequest request;
        std::string caption;
        HWND owner;
        std::function<void(DialogAnswer)> on_answer;
    };

    // The answer of a dialog on its own thread, on its way back to the UI
    // thread. Dropped there unrun (the loop has ended), it answers Closed
    // wherever it is dropped: the caller is answered either way.
    struct Delivery {
        std::function<void(DialogAnswer)> on_answer;
        explicit Delivery(std::function<void(DialogAnswer)> answer) : on_answer(std::move(answer)) {}
        Delivery(Delivery const&) = delete;
        Delivery& operator=(Delivery const&) = delete;
        ~Delivery()
        {
            if (on_answer)
                on_answer(DialogAnswer { Kind::Closed, {} });
        }
        void deliver(DialogAnswer answer) { std::exchange(on_answer, nullptr)(std::move(answer)); }
    };

    static void deliver_on_ui(std::shared_ptr<Delivery> delivery, DialogAnswer answer)
    {
        shell::ui_dispatch([delivery = std::move(delivery), answer = std::move(answer)]() mutable {
            delivery->deliver(std::move(answer));
        });
    }

    static void show_on_own_thread(Pending pending)
    {
        auto delivery = std::make_shared<Delivery>(std::move(pending.on_answer));
        auto shown = std::make_shared<Pending>(std::move(pending));
        try {
            std::thread([shown, delivery]() mutable {
                auto answer = run_task_dialog(shown->request, shown->caption, nullptr);
                deliver_on_ui(std::move(delivery), std::move(answer));
            }).detach();
        } catch (std::system_error const&) {
            deliver_on_ui(std::move(delivery), DialogAnswer { Kind::Closed, {} });
        }
    }

    // UI thread. A request that arrives while a dialog is open (its task runs
    // inside that dialog's loop) waits for it to close.
    void present(Pending pending)
    {
        if (m_open) {
            m_waiting.push_back(std::move(pending));
            return;
        }
        // A window closed since, or a program ending, has no one to ask.
        if (!IsWindow(pending.owner) || shell::ui_loop_ended())
            return pending.on_answer(DialogAnswer { Kind::Closed, {} });
        m_open = true;
        auto answer = run_task_dialog(pending.request, pending.caption, pending.owner);
        m_open = false;
        // Those that waited go back to the UI thread's queue in their order;
        // where the loop has ended they are answered Closed here.
        while (!m_waiting.empty()) {
            auto next = std::move(m_waiting.front());
            m_waiting.pop_front();
            if (shell::ui_loop_ended())
                next.on_answer(DialogAnswer { Kind::Closed, {} });
            else
                shell::ui_dispatch([this, next = std::move(next)]() mutable { present(std::move(next)); });
        }
        pending.on_answer(std::move(answer));
    }

    // Both UI thread only.
    bool m_open { false };
    std::deque<Pending> m_waiting;
};

}

TaskDialogCall use_task_dialog_call(TaskDialogCall call) { return g_task_dialog.exchange(call); }

std::shared_ptr<Dialogs> platform_dialogs()
{
    static auto const instance = std::make_shared<Win32Dialogs>();
    return instance;
}

}
