// Windows message dialogs, all of them task dialogs (common controls 6, which
// the program file's manifest asks for): OK, OK and Cancel, or two buttons of
// the caller's own.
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
#include <korvane/shell/ui_dispatch.hpp>
#include <korvane/shell/win32_platform.hpp>

#include <windows.h>
#include <commctrl.h>

#include <deque>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace korvane::dialogs {

namespace {

using korvane::win32::widen;

using Kind = DialogAnswer::Kind;

constexpr int accept_button_id = 100;
constexpr int cancel_button_id = 101;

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
    if (FAILED(TaskDialogIndirect(&config, &returned, nullptr, nullptr)))
        return { Kind::Closed, {} };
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

std::shared_ptr<Dialogs> platform_dialogs()
{
    static auto const instance = std::make_shared<Win32Dialogs>();
    return instance;
}

}
