// Windows message dialogs: OK and OK/Cancel as message boxes, two buttons of
// the caller's own as a task dialog (common controls 6, which the program
// file's manifest asks for). A dialog runs a loop of its own until it is
// answered; run on the UI thread, a second dialog would run inside the first
// one's loop, and the first could not return before the second did. So each
// dialog gets a thread of its own, and its answer goes back to the UI thread
// the moment its own button is pressed.

#include <korvane/win32_text.hpp>
#include <korvane/dialogs/dialogs.hpp>
#include <korvane/shell/ui_dispatch.hpp>

#include <windows.h>
#include <commctrl.h>

#include <thread>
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

// Esc reaches a task dialog as the command IDCANCEL. Where the dialog has no
// Cancel button some implementations (Wine's) drop that command, though
// closing is allowed; turned into a close request it ends the dialog with
// IDCANCEL everywhere.
LRESULT CALLBACK escape_closes(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR)
{
    if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL && lparam == 0)
        return SendMessageW(dialog, WM_CLOSE, 0, 0);
    return DefSubclassProc(dialog, message, wparam, lparam);
}

HRESULT CALLBACK on_task_dialog_event(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR)
{
    if (notification == TDN_CREATED)
        SetWindowSubclass(dialog, &escape_closes, 1, 0);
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
        // An owner on the UI thread is disabled while its dialog is open, as
        // with a dialog of its own thread.
        std::thread([request, caption, owner_window, on_answer = std::move(on_answer)]() mutable {
            // The owner may have closed since the dialog was asked for.
            auto* parent = owner_window && IsWindow(owner_window) ? owner_window : nullptr;
            auto answer = request.buttons == ButtonSet::OkCancelCustom ? run_task_dialog(request, caption, parent)
                                                                        : run_message_box(request, caption, parent);
            shell::ui_dispatch([on_answer = std::move(on_answer), answer = std::move(answer)] { on_answer(answer); });
        }).detach();
    }
};

}

std::shared_ptr<Dialogs> platform_dialogs()
{
    static auto const instance = std::make_shared<Win32Dialogs>();
    return instance;
}

}
