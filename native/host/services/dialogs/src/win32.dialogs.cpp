// Windows message dialogs: OK and OK/Cancel as message boxes, two buttons of
// the caller's own as a task dialog (common controls 6, which the program
// file's manifest asks for). A dialog runs the thread's loop until it is
// answered, so it is put up from a posted task and the caller returns at once.
// Dialogs are shown one at a time: a second one put up inside the first one's
// loop would keep the first from returning until the second closed.

#include <korvane/win32_text.hpp>
#include <korvane/dialogs/dialogs.hpp>
#include <korvane/shell/ui_dispatch.hpp>
#include <korvane/shell/win32_platform.hpp>

#include <windows.h>
#include <commctrl.h>

#include <deque>
#include <utility>

namespace korvane::dialogs {

namespace {

using korvane::win32::widen;

using Kind = DialogAnswer::Kind;

constexpr int accept_button_id = 100;
constexpr int cancel_button_id = 101;

UINT message_box_icon(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Warning:
        return MB_ICONWARNING;
    case MessageKind::Error:
        return MB_ICONERROR;
    case MessageKind::Info:
        break;
    }
    return MB_ICONINFORMATION;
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

HRESULT CALLBACK on_task_dialog_event(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR)
{
    if (notification == TDN_CREATED)
        shell::close_task_dialog_on_escape(dialog);
    return S_OK;
}

DialogAnswer run_message_box(MessageDialogRequest const& request, std::string const& caption, HWND owner)
{
    auto const with_cancel = request.buttons == ButtonSet::OkCancel;
    auto const flags = (with_cancel ? MB_OKCANCEL : MB_OK) | message_box_icon(request.kind) | MB_SETFOREGROUND;
    switch (MessageBoxW(owner, widen(request.message).c_str(), widen(caption).c_str(), flags)) {
    case IDOK:
        return { Kind::Ok, {} };
    case IDCANCEL:
        // The Cancel button and Esc or the close box give the same answer.
        return { with_cancel ? Kind::Cancel : Kind::Closed, {} };
    default:
        return { Kind::Closed, {} };
    }
}

DialogAnswer run_task_dialog(MessageDialogRequest const& request, std::string const& caption, HWND owner)
{
    auto const buttons = dialog_buttons(request);
    auto const accept = widen(buttons[0].label);
    auto const cancel = widen(buttons[1].label);
    auto const title = widen(caption);
    auto const content = widen(request.message);
    TASKDIALOG_BUTTON choices[] = { { accept_button_id, accept.c_str() }, { cancel_button_id, cancel.c_str() } };

    TASKDIALOGCONFIG config {};
    config.cbSize = sizeof(config);
    config.hwndParent = owner;
    config.hInstance = GetModuleHandleW(nullptr);
    // Esc and the close box close it without an answer.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = task_dialog_icon(request.kind);
    config.pszContent = content.c_str();
    config.cButtons = 2;
    config.pButtons = choices;
    config.nDefaultButton = accept_button_id;
    config.pfCallback = &on_task_dialog_event;
    int pressed = 0;
    if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr)))
        return { Kind::Closed, {} };
    if (pressed == accept_button_id)
        return buttons[0].answer;
    if (pressed == cancel_button_id)
        return buttons[1].answer;
    return { Kind::Closed, {} };
}

class Win32Dialogs final : public Dialogs {
public:
    void show(MessageDialogRequest const& request, std::string const& caption, shell::Window* owner,
        std::function<void(DialogAnswer)> on_answer) override
    {
        auto* owner_window = owner ? static_cast<HWND>(owner->native_window()) : nullptr;
        shell::ui_dispatch([this, pending = Pending { request, caption, owner_window, std::move(on_answer) }]() mutable {
            present(std::move(pending));
        });
    }

private:
    struct Pending {
        MessageDialogRequest request;
        std::string caption;
        HWND owner;
        std::function<void(DialogAnswer)> on_answer;
    };

    // UI thread. A request that arrives while a dialog is open (its task runs
    // inside that dialog's loop) waits for it to close.
    void present(Pending pending)
    {
        if (m_open) {
            m_waiting.push_back(std::move(pending));
            return;
        }
        m_open = true;
        // The owner may have closed since the dialog was asked for.
        auto* parent = pending.owner && IsWindow(pending.owner) ? pending.owner : nullptr;
        auto answer = pending.request.buttons == ButtonSet::OkCancelCustom
            ? run_task_dialog(pending.request, pending.caption, parent)
            : run_message_box(pending.request, pending.caption, parent);
        m_open = false;
        // Those that waited go back to the UI thread's queue in their order, so
        // that they are dropped with it (and a waiting caller told) if the loop
        // ends before they are shown.
        while (!m_waiting.empty()) {
            shell::ui_dispatch([this, next = std::move(m_waiting.front())]() mutable { present(std::move(next)); });
            m_waiting.pop_front();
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
