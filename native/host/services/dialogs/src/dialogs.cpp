/*
 * Decides what a message dialog offers and what its answer means, and carries dialogs to the UI
 * thread and their answers back. A page command is read into a request, shown through the
 * platform's Dialogs object and resolved as text; the host's own questions take the same road but
 * end in a bool. The blocking form is the asynchronous one with a promise behind it.
 */
#include <korvane/commands/arguments.hpp>
#include <korvane/dialogs/dialogs.hpp>
#include <korvane/shell/ui_dispatch.hpp>

#include <future>
#include <utility>

namespace korvane::dialogs {

namespace {

using Kind = DialogAnswer::Kind;

// The bare name the service receives, also quoted in argument errors; page scripts send it as
// "plugin:dialog|message".
constexpr std::string_view message_command = "message";

// Replaces the engine's alert with the native one, sent through the bridge
// without waiting: the page's script goes on while the dialog is open, as the
// page expects. confirm is answered natively by the window itself, and prompt
// stays the engine's own.
constexpr std::string_view page_script = R"JS((function () {
  "use strict";
  var bridge = window.__KORVANE__;
  if (!bridge || !bridge.core || Object.prototype.hasOwnProperty.call(bridge, "dialog")) return;
  function message(text, options) {
    var args = { message: String(text) };
    if (options && typeof options === "object") {
      if (typeof options.title === "string") args.title = options.title;
      if (typeof options.kind === "string") args.kind = options.kind;
    }
    return bridge.core.invoke("plugin:dialog|message", args);
  }
  Object.defineProperty(bridge, "dialog", { value: Object.freeze({ message: message }), enumerable: true });
  window.alert = function alert(text) {
    var shown = arguments.length === 0 || text === undefined ? "" : String(text);
    try { bridge.core.invoke("plugin:dialog|message", { message: shown }).catch(function () {}); } catch (error) {}
  };
})();
)JS";

// Shows the dialog from the UI thread; the answer comes once, on that thread.
void show_on_ui(std::shared_ptr<Dialogs> const& dialogs, MessageDialogRequest const& request, std::string caption,
    std::function<shell::Window*(std::string const&)> find_owner, std::function<void(DialogAnswer)> on_answer)
{
    // Everything is captured by value or moved in, because this work may run after the caller's
    // request and arguments are gone.
    shell::ui_dispatch([dialogs, request, caption = std::move(caption), find_owner = std::move(find_owner),
                           on_answer = std::move(on_answer)] {
        // The window is looked up here, right before use on the UI thread. Without a lookup or an
        // owner label it stays null, which show accepts as a dialog without an owner.
        shell::Window* owner = nullptr;
        if (find_owner && !request.owner_window.empty())
            owner = find_owner(request.owner_window);
        // The flag is shared, not a plain bool, so copies of this std::function agree on whether
        // the answer was given.
        dialogs->show(request, caption, owner, [on_answer, answered = std::make_shared<bool>(false)](DialogAnswer value) {
            if (std::exchange(*answered, true))
                return;
            on_answer(std::move(value));
        });
    });
}

// The caller keeps `dialogs` alive until the answer; the shared pointer only
// carries it to the UI thread.
std::shared_ptr<Dialogs> borrowed(Dialogs& dialogs) { return std::shared_ptr<Dialogs>(&dialogs, [](Dialogs*) {}); }

}

std::vector<DialogButton> dialog_buttons(MessageDialogRequest const& request)
{
    switch (request.buttons) {
    case ButtonSet::Ok:
        return { { { Kind::Ok, {} }, {} } };
    case ButtonSet::OkCancel:
        return { { { Kind::Ok, {} }, {} }, { { Kind::Cancel, {} }, {} } };
    case ButtonSet::OkCancelCustom:
        // Accept comes first by rule: the GTK code takes index 0 for the accept response and index
        // 1 for the cancel one. The text is stored twice, as the label to draw and as the answer
        // to compare later.
        return { { { Kind::Custom, request.accept_label }, request.accept_label },
            { { Kind::Custom, request.cancel_label }, request.cancel_label } };
    }
    return {};
}

std::string dialog_caption(MessageDialogRequest const& request, std::string_view product_name)
{
    // A title that is set but empty is kept; only an unset one gives the product name.
    return request.title ? *request.title : std::string(product_name);
}

bool is_accepted(MessageDialogRequest const& request, DialogAnswer const& answer)
{
    switch (answer.kind) {
    case Kind::Ok:
        return true;
    case Kind::Custom:
        // With accept text "Install" and cancel text "Later", a Custom answer "Install" is true
        // and "Later" is false.
        return request.buttons == ButtonSet::OkCancelCustom && answer.button_text == request.accept_label;
    case Kind::Cancel:
    case Kind::Closed:
        return false;
    }
    return false;
}

std::string message_answer_text(MessageDialogRequest const& request, DialogAnswer const& answer)
{
    return is_accepted(request, answer) ? "Ok" : "Cancel";
}

MessageDialogRequest alert_request(std::string message, std::string owner_window)
{
    MessageDialogRequest request;
    request.message = std::move(message);
    request.owner_window = std::move(owner_window);
    return request;
}

MessageDialogRequest confirm_request(std::string message, std::string owner_window)
{
    auto request = alert_request(std::move(message), std::move(owner_window));
    request.buttons = ButtonSet::OkCancel;
    return request;
}

Result<MessageDialogRequest> read_message_arguments(Payload const& payload, std::string owner_window)
{
    // The keys are read in the order message, title, kind, and the first bad one ends the reading
    // with its error.
    auto message = commands::read_required_text(payload, message_command, "message");
    if (!message)
        return make_error(message.error());
    auto request = alert_request(std::string(*message), std::move(owner_window));
    auto title = commands::read_optional_text(payload, message_command, "title");
    if (!title)
        return make_error(title.error());
    request.title = std::move(*title);
    auto kind = commands::read_optional_text(payload, message_command, "kind");
    if (!kind)
        return make_error(kind.error());
    // The outer value says the read went well, the inner whether the key was there. An absent kind
    // leaves Info; the match is exact, so "Info" with a capital is refused.
    if (*kind) {
        if (**kind == "info")
            request.kind = MessageKind::Info;
        else if (**kind == "warning")
            request.kind = MessageKind::Warning;
        else if (**kind == "error")
            request.kind = MessageKind::Error;
        else
            return make_error(commands::invalid_args_text("kind", message_command,
                "unknown variant `" + **kind + "`, expected one of `info`, `warning`, `error`"));
    }
    return request;
}

void Dialogs::attach_page_dialogs(shell::Window&, std::string const&) {}

void show_message_async(Dialogs& dialogs, MessageDialogRequest const& request, std::string const& product_name,
    std::function<shell::Window*(std::string const&)> find_owner, std::function<void(Result<bool>)> on_answer)
{
    // The caption is settled on the calling thread. The request is copied into the callback
    // because is_accepted needs its accept text once the answer comes.
    show_on_ui(borrowed(dialogs), request, dialog_caption(request, product_name), std::move(find_owner),
        [request, on_answer = std::move(on_answer)](DialogAnswer answer) { on_answer(is_accepted(request, answer)); });
}

Result<bool> show_message_blocking(Dialogs& dialogs, MessageDialogRequest const& request, std::string const& product_name,
    std::function<shell::Window*(std::string const&)> find_owner)
{
    // Waiting here would hold the very thread that has to draw the dialog and deliver its answer.
    if (shell::is_ui_thread())
        return make_error(std::string("a blocking dialog cannot be shown from the UI thread"));
    // std::function needs a copyable callable and a promise can only be moved, so it sits behind a
    // shared pointer.
    auto answer = std::make_shared<std::promise<bool>>();
    auto future = answer->get_future();
    // The promise travels only with the work handed to the UI thread. Where
    // that thread's loop is gone, the work is dropped unrun and the promise
    // with it: then there is no answer to wait for.
    show_message_async(dialogs, request, product_name, std::move(find_owner),
        [answer = std::move(answer)](Result<bool> accepted) { answer->set_value(accepted && *accepted); });
    try {
        // A promise destroyed without a value makes get() throw future_error, which is how the
        // dropped work is noticed.
        return future.get();
    } catch (std::future_error const&) {
        return make_error(std::string("the dialog could not be shown: the UI thread's event loop has ended"));
    }
}

std::string_view dialog_page_script() { return page_script; }

shell::Service make_dialog_service(std::shared_ptr<Dialogs> dialogs)
{
    shell::Service service;
    service.name = "dialog";
    service.page_scripts.emplace_back(page_script);
    service.on_window_created = [dialogs](shell::App& app, shell::Window& window) {
        dialogs->attach_page_dialogs(window, app.identity().product_name);
    };
    // True means the command was dealt with, a rejection included; false says it is not one of
    // this service's.
    service.on_command = [dialogs](shell::App& app, std::string_view command, Invocation& invocation) {
        if (command == "open" || command == "save") {
            invocation.responder.reject("The file dialogs are not available in this program");
            return true;
        }
        if (command != message_command)
            return false;
        // The owner is the label of the calling window, not an argument the page could choose.
        auto request = read_message_arguments(invocation.payload, invocation.window_label);
        if (!request) {
            invocation.responder.reject(request.error());
            return true;
        }
        // The page gets its answer once the dialog is closed; meanwhile no
        // thread waits for it and the window keeps running.
        auto caption = dialog_caption(*request, app.identity().product_name);
        // app is captured by copy, since the lookup may run after this handler has returned.
        show_on_ui(dialogs, *request, std::move(caption), [app](std::string const& label) { return app.window(label); },
            [request = *request, responder = invocation.responder](DialogAnswer answer) {
                // A closed dialog resolves too, as "Cancel"; bad arguments and the file commands
                // are what gets rejected.
                responder.resolve(message_answer_text(request, answer));
            });
        return true;
    };
    return service;
}

}
