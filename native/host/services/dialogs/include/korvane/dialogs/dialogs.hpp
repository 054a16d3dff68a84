#pragma once

// The dialog service: native message dialogs for the host's own questions
// (the update prompt) and for the page's alert and confirm.
//
// What decides something (buttons, captions, answers) is plain code here; the
// drawing sits behind `Dialogs`, with GTK in gtk.dialogs.cpp and a recording
// fake for tests.

#include <korvane/invocation.hpp>
#include <korvane/result.hpp>
#include <korvane/shell/service.hpp>
#include <korvane/shell/shell.hpp>
#include <korvane/shell/window.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::dialogs {

enum class MessageKind { Info, Warning, Error };

enum class ButtonSet {
    Ok,            // one button, OK
    OkCancel,      // OK and Cancel
    OkCancelCustom // two buttons with the caller's texts: accept, then cancel;
                   // the cancel button is the default (Enter does not accept)
};

struct MessageDialogRequest {
    std::string message;
    // Unset: the product name.
    std::optional<std::string> title;
    MessageKind kind { MessageKind::Info };
    ButtonSet buttons { ButtonSet::Ok };
    std::string accept_label; // OkCancelCustom only
    std::string cancel_label; // OkCancelCustom only
    // The window the dialog is modal to; empty: none.
    std::string owner_window;
};

// What the user did with a dialog.
struct DialogAnswer {
    enum class Kind { Ok, Cancel, Custom, Closed } kind { Kind::Closed };
    std::string button_text; // Custom: the text of the button pressed
};

// One button as it is drawn. An empty label means the system's own label for
// OK or Cancel.
struct DialogButton {
    DialogAnswer answer;
    std::string label;
};

// The buttons of a request, in the order they are offered.
// Thread: any; pure.
std::vector<DialogButton> dialog_buttons(MessageDialogRequest const& request);

// The caption: the request's title, else the product name.
std::string dialog_caption(MessageDialogRequest const& request, std::string_view product_name);

// True for OK and for the custom button whose text is the accept text; false
// for Cancel, the other custom button and a dialog closed without a button.
bool is_accepted(MessageDialogRequest const& request, DialogAnswer const& answer);

// What the bridge command "message" answers: "Ok", or "Cancel" for Cancel and
// for a closed dialog.
std::string message_answer_text(MessageDialogRequest const& request, DialogAnswer const& answer);

// The page's alert and confirm as native requests.
MessageDialogRequest alert_request(std::string message, std::string owner_window);
MessageDialogRequest confirm_request(std::string message, std::string owner_window);

// Reads the arguments of "plugin:dialog|message": `message` (required text),
// `title` (text) and `kind` ("info", "warning", "error"); other keys are
// ignored. The error names the key as the bridge's argument errors do.
Result<MessageDialogRequest> read_message_arguments(Payload const& payload, std::string owner_window);

// The platform's dialogs. Thread: UI for every method.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Puts the dialog up and returns at once; `on_answer` runs once, on the
    // UI thread, when the user has answered. `owner` may be null: then the
    // dialog holds back nothing else (the windows stay usable, other dialogs
    // can open beside it); with an owner it is modal to that window. Only a
    // press of the accept button accepts: a dialog ended any other way (Esc,
    // the close box, its window closing, the program ending) answers Closed.
    // Once the UI loop has ended (shell::ui_loop_ended), open dialogs end and
    // answer Closed; where no loop is left to carry that answer to the UI
    // thread, it comes on the thread that learns so.
    virtual void show(MessageDialogRequest const& request, std::string const& caption, shell::Window* owner,
        std::function<void(DialogAnswer)> on_answer) = 0;

    // Takes over the page's alert and confirm in a newly created window
    // (prompt stays the web engine's own). The default does nothing.
    virtual void attach_page_dialogs(shell::Window& window, std::string const& product_name);
};

// Puts a dialog up through the UI thread and returns at once; `on_answer`
// runs once, on the UI thread, when the user has answered: true for the
// accept button. No thread waits meanwhile. `find_owner` runs on the UI
// thread. Thread: any.
void show_message_async(Dialogs& dialogs, MessageDialogRequest const& request, std::string const& product_name,
    std::function<shell::Window*(std::string const&)> find_owner, std::function<void(Result<bool>)> on_answer);

// Shows a dialog and blocks the calling thread until the user answers: true
// for the accept button. It must not be called on the UI thread, whose event
// loop puts the dialog up meanwhile; there it fails at once instead of
// hanging the program. `find_owner` runs on the UI thread.
// Thread: any but UI.
Result<bool> show_message_blocking(Dialogs& dialogs, MessageDialogRequest const& request, std::string const& product_name,
    std::function<shell::Window*(std::string const&)> find_owner = {});

// The service "dialog": the page script that sends alert through
// "plugin:dialog|message", the confirm hook on every window, and the command
// "message" (answered once the dialog closes, without a thread waiting).
shell::Service make_dialog_service(std::shared_ptr<Dialogs> dialogs);

// The page script of the service (alert and the bridge's `dialog` member).
std::string_view dialog_page_script();

// This build's dialogs (GTK, or a stand-in that refuses every dialog when
// the program is built without a window system). Created on first use.
std::shared_ptr<Dialogs> platform_dialogs();

}
