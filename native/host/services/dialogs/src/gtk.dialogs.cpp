// GTK 3 message dialogs, and the page's alert and confirm through the web
// view's "script-dialog" signal (WebKitGTK 4.1).

#include <korvane/dialogs/dialogs.hpp>
#include <korvane/shell/ui_dispatch.hpp>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace korvane::dialogs {

namespace {

using Kind = DialogAnswer::Kind;

// Response ids of the two custom buttons; GTK's own ids are negative.
constexpr int accept_response = 1;
constexpr int cancel_response = 2;

GtkMessageType message_type(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Warning:
        return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
        return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
        break;
    }
    return GTK_MESSAGE_INFO;
}

struct PendingDialog {
    std::vector<DialogButton> buttons;
    std::function<void(DialogAnswer)> on_answer;
    bool answered { false };

    void answer(DialogAnswer value)
    {
        if (std::exchange(answered, true))
            return;
        on_answer(std::move(value));
    }
};

int response_of(DialogButton const& button, std::size_t index)
{
    switch (button.answer.kind) {
    case Kind::Ok:
        return GTK_RESPONSE_OK;
    case Kind::Cancel:
        return GTK_RESPONSE_CANCEL;
    case Kind::Custom:
        return index == 0 ? accept_response : cancel_response;
    case Kind::Closed:
        break;
    }
    return GTK_RESPONSE_DELETE_EVENT;
}

void on_response(GtkDialog* dialog, int response, gpointer data)
{
    auto& pending = *static_cast<PendingDialog*>(data);
    DialogAnswer answer { Kind::Closed, {} };
    for (std::size_t i = 0; i < pending.buttons.size(); ++i)
        if (response_of(pending.buttons[i], i) == response)
            answer = pending.buttons[i].answer;
    pending.answer(std::move(answer));
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The dialogs this module has open. UI thread only.
std::set<GtkWidget*>& open_dialogs()
{
    // Leaked on purpose: a dialog may go while static objects do.
    static auto* dialogs = new std::set<GtkWidget*>;
    return *dialogs;
}

// A dialog destroyed without an answer (its owner window went away, or the
// UI loop ended) counts as closed, so no caller waits for it forever.
void on_destroy(GtkWidget* dialog, gpointer data)
{
    open_dialogs().erase(dialog);
    static_cast<PendingDialog*>(data)->answer(DialogAnswer { Kind::Closed, {} });
}

// When the UI loop ends nobody can press a button any more: the dialogs
// still open go, each answered as closed.
void close_open_dialogs()
{
    std::vector<GtkWidget*> closing(open_dialogs().begin(), open_dialogs().end());
    for (auto* dialog : closing)
        if (open_dialogs().contains(dialog))
            gtk_widget_destroy(dialog);
}

class GtkDialogs final : public Dialogs {
public:
    GtkDialogs() : m_loop_end_watch(shell::watch_ui_loop_end(&close_open_dialogs)) {}
    ~GtkDialogs() override { shell::unwatch_ui_loop_end(m_loop_end_watch); }
    GtkDialogs(GtkDialogs const&) = delete;
    GtkDialogs& operator=(GtkDialogs const&) = delete;

    void show(MessageDialogRequest const& request, std::string const& caption, shell::Window* owner,
        std::function<void(DialogAnswer)> on_answer) override
    {
        auto* parent = owner ? static_cast<GtkWidget*>(owner->native_window()) : nullptr;
        auto flags = static_cast<GtkDialogFlags>(parent ? (GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT) : 0);
        auto buttons = dialog_buttons(request);
        bool const system_buttons = request.buttons != ButtonSet::OkCancelCustom;
        auto* dialog = gtk_message_dialog_new(parent ? GTK_WINDOW(parent) : nullptr, flags, message_type(request.kind),
            system_buttons ? (request.buttons == ButtonSet::Ok ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL) : GTK_BUTTONS_NONE,
            "%s", request.message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
        if (!system_buttons) {
            // GTK puts the affirmative button last (rightmost).
            gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[1].label.c_str(), cancel_response);
            gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[0].label.c_str(), accept_response);
            // An Enter (a barcode scanner's, say) must not accept: the cancel
            // button is the default.
            gtk_dialog_set_default_response(GTK_DIALOG(dialog), cancel_response);
        }
        if (!parent)
            gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
        auto* pending = new PendingDialog { std::move(buttons), std::move(on_answer) };
        g_signal_connect(dialog, "response", G_CALLBACK(&on_response), pending);
        // The record goes with the dialog's last handler.
        g_signal_connect_data(dialog, "destroy", G_CALLBACK(&on_destroy), pending,
            [](gpointer data, GClosure*) { delete static_cast<PendingDialog*>(data); }, GConnectFlags {});
        open_dialogs().insert(dialog);
        gtk_widget_show_all(dialog);
        gtk_window_present(GTK_WINDOW(dialog));
    }

    void attach_page_dialogs(shell::Window& window, std::string const& product_name) override
    {
        auto* web_view = static_cast<WebKitWebView*>(window.native_web_view());
        if (!web_view)
            return;
        auto* context = new AttachedWindow { this, &window, product_name };
        g_signal_connect_data(web_view, "script-dialog", G_CALLBACK(&GtkDialogs::on_script_dialog), context,
            [](gpointer data, GClosure*) { delete static_cast<AttachedWindow*>(data); }, GConnectFlags {});
    }

private:
    int m_loop_end_watch;

    struct AttachedWindow {
        GtkDialogs* dialogs;
        shell::Window* window;
        std::string product_name;
    };

    static gboolean on_script_dialog(WebKitWebView* web_view, WebKitScriptDialog* script_dialog, gpointer data)
    {
        auto& attached = *static_cast<AttachedWindow*>(data);
        // A WebDriver session answers the page's dialogs itself.
        if (webkit_web_view_is_controlled_by_automation(web_view))
            return FALSE;
        std::string message = webkit_script_dialog_get_message(script_dialog);
        switch (webkit_script_dialog_get_dialog_type(script_dialog)) {
        case WEBKIT_SCRIPT_DIALOG_ALERT: {
            // Returning at once lets the page go on while the dialog is open.
            auto request = alert_request(std::move(message), attached.window->label());
            attached.dialogs->show(request, dialog_caption(request, attached.product_name), attached.window, [](DialogAnswer) {});
            return TRUE;
        }
        case WEBKIT_SCRIPT_DIALOG_CONFIRM: {
            // The page's script waits until the dialog is closed.
            auto request = confirm_request(std::move(message), attached.window->label());
            webkit_script_dialog_ref(script_dialog);
            attached.dialogs->show(request, dialog_caption(request, attached.product_name), attached.window,
                [script_dialog, request](DialogAnswer answer) {
                    webkit_script_dialog_confirm_set_confirmed(script_dialog, is_accepted(request, answer));
                    webkit_script_dialog_close(script_dialog);
                    webkit_script_dialog_unref(script_dialog);
                });
            return TRUE;
        }
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            break;
        }
        return FALSE;
    }
};

}

std::shared_ptr<Dialogs> platform_dialogs()
{
    static auto const instance = std::make_shared<GtkDialogs>();
    return instance;
}

}
