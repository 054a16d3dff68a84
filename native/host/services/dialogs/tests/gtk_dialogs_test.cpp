// The GTK dialogs on a real display (run under xvfb-run): the buttons and
// caption as drawn, the answers of each button and of closing, and the page's
// confirm and alert through the web view's "script-dialog" signal.

#include <korvane/dialogs/dialogs.hpp>
#include <korvane/dialogs/testing/update_prompt.hpp>
#include <korvane/shell/shell.hpp>
#include <korvane/shell/ui_dispatch.hpp>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace korvane::dialogs {
namespace {

using Kind = DialogAnswer::Kind;

// Turns the default GLib main context on the calling thread until done() holds or the limit runs
// out. done() is called before every turn and once more at the end, so it must stand being called
// again after it has returned true.
template<typename Done>
bool iterate_until(Done done, std::chrono::seconds limit = std::chrono::seconds(20))
{
    auto const end = std::chrono::steady_clock::now() + limit;
    // The FALSE makes each turn return at once when nothing is ready. A blocking turn could sleep
    // past the deadline, because the limit is only looked at between turns.
    while (!done() && std::chrono::steady_clock::now() < end)
        g_main_context_iteration(nullptr, FALSE);
    // Asked again instead of returning a fixed false, so a condition that came true in the last
    // turn before the deadline still counts.
    return done();
}

// The message dialog on screen, if one is up.
GtkWidget* shown_dialog()
{
    GtkWidget* found = nullptr;
    auto* toplevels = gtk_window_list_toplevels();
    // With several message dialogs visible the last one in GTK's list is returned, so a caller
    // that means one particular dialog must make sure no other is up.
    for (auto* item = toplevels; item; item = item->next)
        if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_WIDGET(item->data);
    // Only the list links belong to the caller; the windows in it stay GTK's.
    g_list_free(toplevels);
    return found;
}

// The buttons in the order they are drawn; GTK 3 has no other way to walk them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
GtkWidget* action_area(GtkWidget* dialog) { return gtk_dialog_get_action_area(GTK_DIALOG(dialog)); }
#pragma GCC diagnostic pop

// Children of the action area that are not buttons are skipped, so the result can be compared with
// a plain list of expected captions.
std::vector<std::string> button_labels(GtkWidget* dialog)
{
    std::vector<std::string> labels;
    auto* area = action_area(dialog);
    auto* children = gtk_container_get_children(GTK_CONTAINER(area));
    for (auto* item = children; item; item = item->next)
        if (GTK_IS_BUTTON(item->data))
            labels.emplace_back(gtk_button_get_label(GTK_BUTTON(item->data)));
    g_list_free(children);
    return labels;
}

std::string message_text(GtkWidget* dialog)
{
    // g_object_get hands out a fresh copy of the string property, which is why it is freed below
    // once the std::string has its own. A null text becomes an empty string.
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

// Builds a key press by hand and gives it to GTK's own dispatcher, so GTK itself picks the widget
// that reacts, as with a real key. The dialog must already be on screen, since a widget has no
// GdkWindow before it is realized.
void press_enter(GtkWidget* dialog)
{
    auto* event = gdk_event_new(GDK_KEY_PRESS);
    // gdk_event_free drops a reference on the event's window, so the event needs one of its own;
    // without it the dialog would lose its GdkWindow too early.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(dialog)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = GDK_KEY_Return;
    auto* seat = gdk_display_get_default_seat(gtk_widget_get_display(dialog));
    // GTK 3 expects input events to name their device and warns about a key event that has none.
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // GTK looks key bindings up by hardware keycode as well as by key value, so the code of the
    // first key that yields Return is filled in. If the keymap has none, the field stays 0.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gtk_widget_get_display(dialog)), GDK_KEY_Return, &keys, &count) && count > 0)
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// A window of the shell as far as the dialogs use it: its label and handles.
class TestWindow final : public shell::Window {
public:
    TestWindow()
    {
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        m_view = WEBKIT_WEB_VIEW(webkit_web_view_new());
        // The container takes over the view's floating reference, so the window owns the view and
        // m_view is a plain pointer that needs no release.
        gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
        gtk_window_set_default_size(GTK_WINDOW(m_window), 400, 300);
        gtk_widget_show_all(m_window);
    }
    // Destroying the window also destroys the view inside it. The test of a dialog gone with its
    // window relies on this happening at the end of a scope.
    ~TestWindow() override { gtk_widget_destroy(m_window); }
    // A copy would destroy the same GTK window a second time.
    TestWindow(TestWindow const&) = delete;
    TestWindow& operator=(TestWindow const&) = delete;

    std::string const& label() const override { return m_label; }
    std::string title() const override { return {}; }
    double scale_factor() const override { return 1.0; }
    bool is_resizable() const override { return true; }
    // From here on, queries with a Result and all the operations answer with an error instead of
    // an invented value, so code that came to depend on one would see a failure.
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
    Result<void> set_size(shell::Size) override { return make_error(std::string("unsupported")); }
    Result<void> set_position(shell::Position) override { return make_error(std::string("unsupported")); }
    Result<void> set_decorations(bool) override { return make_error(std::string("unsupported")); }
    Result<void> set_fullscreen(bool) override { return make_error(std::string("unsupported")); }
    Result<void> maximize() override { return make_error(std::string("unsupported")); }
    Result<void> unmaximize() override { return make_error(std::string("unsupported")); }
    Result<void> unminimize() override { return make_error(std::string("unsupported")); }
    Result<void> show() override { return make_error(std::string("unsupported")); }
    Result<void> set_focus() override { return make_error(std::string("unsupported")); }
    Result<void> close() override { return make_error(std::string("unsupported")); }
    Result<void> toggle_devtools() override { return make_error(std::string("unsupported")); }
    void* native_window() const override { return m_window; }
    void* native_web_view() const override { return m_view; }

    WebKitWebView* view() const { return m_view; }

private:
    // T cannot be deduced from a call without arguments, so each getter names it; the error then
    // converts to that Result type.
    template<typename T>
    static Result<T> unsupported() { return make_error(std::string("unsupported")); }

    std::string m_label { "main" };
    GtkWidget* m_window { nullptr };
    WebKitWebView* m_view { nullptr };
};

class GtkDialogsTest : public ::testing::Test {
protected:
    // gtk_init_check reports a missing display as FALSE, where gtk_init would end the whole
    // program. PageDialogs inherits this and runs it again for its own suite, which GTK allows.
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run"; }
};

TEST_F(GtkDialogsTest, UpdatePromptButtonsAndEachAnswer)
{
    MessageDialogRequest prompt;
    prompt.message = "Korvane POS 2.6.0 is available (you have 2.5.3).\nInstall and restart now?";
    prompt.title = "Update available";
    prompt.buttons = ButtonSet::OkCancelCustom;
    prompt.accept_label = "Install now";
    prompt.cancel_label = "Later";

    struct Case {
        std::optional<std::string> press; // nullopt: the dialog is closed; "\r": Enter
        bool accepted;
    };
    // Four rounds over the same prompt, of which only "Install now" may count as accepted. Enter
    // is expected to mean "Later", so a stray Enter cannot start an installation.
    for (auto const& c : { Case { "Install now", true }, Case { "Later", false }, Case { std::nullopt, false }, Case { "\r", false } }) {
        std::optional<DialogAnswer> answer;
        platform_dialogs()->show(prompt, "Update available", nullptr, [&](DialogAnswer value) { answer = value; });
        ASSERT_TRUE(iterate_until([] { return shown_dialog() != nullptr; }));
        auto* dialog = shown_dialog();
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Update available");
        EXPECT_EQ(message_text(dialog), prompt.message);
        // The prompt was shown with a null window, so it must not be tied to any parent.
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr);
        // The cancel label is expected first and the accept label last, the reverse of the order
        // they were set in the request.
        EXPECT_EQ(button_labels(dialog), (std::vector<std::string> { "Later", "Install now" }));

        // An empty optional compares unequal to any string, so the closing case falls through both
        // tests to the last branch.
        if (c.press == "\r") {
            // An Enter, as a barcode scanner ends its code, where the
            // keyboard's input goes once the dialog is up.
            ASSERT_TRUE(iterate_until([&] { return gtk_window_is_active(GTK_WINDOW(dialog)) || gtk_window_get_focus(GTK_WINDOW(dialog)); }));
            press_enter(dialog);
        } else if (c.press) {
            // Goes through the button itself and not through a response code, so the link between
            // each caption and its answer is tested too.
            auto* area = action_area(dialog);
            auto* children = gtk_container_get_children(GTK_CONTAINER(area));
            for (auto* item = children; item; item = item->next)
                if (GTK_IS_BUTTON(item->data) && *c.press == gtk_button_get_label(GTK_BUTTON(item->data)))
                    gtk_button_clicked(GTK_BUTTON(item->data));
            g_list_free(children);
        } else {
            // GTK carries out this close request from the loop, not inside the call, so the answer
            // can only arrive in the turns that follow.
            gtk_window_close(GTK_WINDOW(dialog));
        }
        ASSERT_TRUE(iterate_until([&] { return answer.has_value(); }));
        EXPECT_EQ(is_accepted(prompt, *answer), c.accepted) << c.press.value_or("closed");
        // The old dialog must be gone before the next round, or shown_dialog() could return it in
        // place of the new one.
        EXPECT_TRUE(iterate_until([] { return shown_dialog() == nullptr; }));
    }
}

class PageDialogs : public GtkDialogsTest {
protected:
    // Loads a page whose script ends by setting the document title to
    // "done:" and its outcome; returns the outcome.
    std::string run_page(TestWindow& window, std::string const& script, std::function<void(GtkWidget*)> answer_dialog)
    {
        auto* view = window.view();
        // A fresh marker per page, so the title of the page before cannot pass for this one's.
        auto const marker = "done" + std::to_string(++m_pages) + ":";
        auto page = script;
        // Each "done:" is five characters. On the first page the marker is "done1:", so
        // 'done:after' becomes 'done1:after', and the search goes on behind the inserted six
        // characters.
        for (auto at = page.find("done:"); at != std::string::npos; at = page.find("done:", at + marker.size()))
            page.replace(at, 5, marker);
        // Loading only starts here; the page and its script run while the loop below turns. The
        // title "start" does not begin with the marker, so it cannot end the wait.
        webkit_web_view_load_html(view, ("<!doctype html><title>start</title><script>" + page + "</script>").c_str(), "about:blank");
        bool answered = false;
        iterate_until([&] {
            if (!answered) {
                if (auto* dialog = shown_dialog()) {
                    // Set before the callback runs: the dialog may stay visible for further turns,
                    // and each of them would otherwise answer it again.
                    answered = true;
                    answer_dialog(dialog);
                }
            }
            auto const* title = webkit_web_view_get_title(view);
            // rfind with position 0 looks only at the start of the title, which makes this a
            // prefix test.
            return title && std::string_view(title).rfind(marker, 0) == 0;
        });
        std::string title = webkit_web_view_get_title(view) ? webkit_web_view_get_title(view) : "";
        // With the marker "done2:" a title of "done2:yes" gives "yes". After a timeout the text
        // returned matches no expected outcome and shows the title the page had reached.
        return title.rfind(marker, 0) == 0 ? title.substr(marker.size()) : "(page did not finish: " + title + ")";
    }

private:
    int m_pages { 0 };
};

TEST_F(PageDialogs, ConfirmWaitsForTheNativeAnswer)
{
    TestWindow window;
    // Attached before the first page loads, because the script asks its question while the page is
    // being parsed. The one call serves all three pages below.
    platform_dialogs()->attach_page_dialogs(window, "Korvane POS");
    // This text has real line breaks, while the script below carries them as JavaScript escapes.
    // Both must spell the same question, or the comparison of the shown text fails.
    auto const question = "Re-pair this station?\n\nThe \"Front till\" stops until it is paired again.";
    auto const script = std::string("document.title = 'done:' + (confirm(")
        + "'Re-pair this station?\\n\\nThe \"Front till\" stops until it is paired again.'" + ") ? 'yes' : 'no');";

    std::string caption;
    std::string text;
    GtkWindow* parent = nullptr;
    // Everything is copied out inside the callback because the dialog may be gone once it has its
    // response. The parent pointer is only compared later, not followed.
    auto const pressed_ok = run_page(window, script, [&](GtkWidget* dialog) {
        caption = gtk_window_get_title(GTK_WINDOW(dialog));
        text = message_text(dialog);
        parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    });
    EXPECT_EQ(pressed_ok, "yes");
    EXPECT_EQ(caption, "Korvane POS");
    EXPECT_EQ(text, question);
    EXPECT_EQ(parent, GTK_WINDOW(window.native_window()));

    EXPECT_EQ(run_page(window, script, [](GtkWidget* dialog) { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL); }), "no");
    // Closing the dialog must look to the page like Cancel, so confirm() returns false.
    EXPECT_EQ(run_page(window, script, [](GtkWidget* dialog) { gtk_window_close(GTK_WINDOW(dialog)); }), "no");
}

TEST_F(PageDialogs, AlertReturnsBeforeTheDialogCloses)
{
    TestWindow window;
    platform_dialogs()->attach_page_dialogs(window, "Korvane POS");
    bool open_while_page_went_on = false;
    // The callback leaves the alert unanswered, so the title can only reach "after" if alert()
    // returned while its dialog was still open.
    auto const title = run_page(window, "alert('Copied to clipboard!'); document.title = 'done:after';", [&](GtkWidget*) {});
    open_while_page_went_on = shown_dialog() != nullptr;
    EXPECT_EQ(title, "after");
    // Stops the test here when no dialog is up, since the lines below would work on a null widget.
    ASSERT_TRUE(open_while_page_went_on);
    auto* dialog = shown_dialog();
    EXPECT_EQ(message_text(dialog), "Copied to clipboard!");
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Korvane POS");
    EXPECT_EQ(button_labels(dialog).size(), 1u);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    EXPECT_TRUE(iterate_until([] { return shown_dialog() == nullptr; }));
}

}
}

namespace korvane::dialogs {
namespace {

TEST_F(GtkDialogsTest, ADialogGoneWithItsWindowAnswersClosed)
{
    // Declared outside the inner scope because the callback writes to it when the window, and the
    // dialog with it, is destroyed.
    std::optional<DialogAnswer> answer;
    {
        TestWindow window;
        platform_dialogs()->show(confirm_request("Leave with unsaved changes?", "main"), "Korvane POS", &window,
            [&](DialogAnswer value) { answer = value; });
        ASSERT_TRUE(iterate_until([] { return shown_dialog() != nullptr; }));
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(shown_dialog())), GTK_WINDOW(window.native_window()));
    }
    // The answer may already be there from the window's destructor; iterate_until then returns
    // without a turn.
    ASSERT_TRUE(iterate_until([&] { return answer.has_value(); }, std::chrono::seconds(5)));
    EXPECT_EQ(answer->kind, DialogAnswer::Kind::Closed);
}

}
}

namespace korvane::dialogs {
namespace {

// Platform init needs a receiver for its events; this one drops them and serves an empty reply for
// each asset.
class NoEvents final : public shell::PlatformEvents {
public:
    void window_event(std::string const&, shell::WindowEvent const&) override {}
    void bridge_message(shell::BridgeMessage) override {}
    shell::AssetReply serve_asset(std::string_view) override { return {}; }
};

using testing::update_prompt;

// A folder of its own for the web engine's data, gone with the test.
struct EngineFolder {
    // Empty when the folder could not be made; tests check this before they use it.
    std::string path;
    EngineFolder()
    {
        path = (std::filesystem::temp_directory_path() / "korvane-dialogs-XXXXXX").string();
        // mkdtemp writes the final name over the six X's in place, so it gets the string's own
        // buffer. On failure the path is cleared, which keeps the destructor from removing
        // anything.
        if (!::mkdtemp(path.data()))
            path.clear();
    }
    ~EngineFolder()
    {
        if (!path.empty())
            std::filesystem::remove_all(path);
    }
    EngineFolder(EngineFolder const&) = delete;
    EngineFolder& operator=(EngineFolder const&) = delete;
};

// Turns the loop until nothing is ready to run any more.
void turn_until_idle()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Work posted through the GTK loop is kept back by a hold like any other UI
// work, and runs once the hold ends.
TEST_F(GtkDialogsTest, WorkPostedThroughTheLoopWaitsForAHold)
{
    // Declared before the platform, so it is destroyed after it and the folder is not removed
    // while the platform still exists.
    EngineFolder folder;
    ASSERT_FALSE(folder.path.empty());
    shell::ShellContext context;
    context.data_directory = folder.path;
    NoEvents events;
    auto platform = shell::make_platform();
    ASSERT_TRUE(platform->init(context, events));
    bool ran = false;
    {
        shell::HoldUiWork hold;
        shell::ui_dispatch([&] { ran = true; });
        // Without these turns the check below would pass even if the hold did nothing, because
        // posted work needs the loop to run.
        turn_until_idle();
        EXPECT_FALSE(ran);
    }
    EXPECT_TRUE(iterate_until([&] { return ran; }));
}

// A question whose loop ends, by the shell quitting it (the platform stays,
// as it does while the updater keeps the application handle) or with the
// platform, is never accepted and never leaves its caller waiting: asked
// before the end (its work still queued), after it, or with the prompt on
// screen when the loop ended, which then closes.
TEST_F(GtkDialogsTest, AQuestionWhoseLoopIsGoneIsNeverAcceptedAndNeverHangs)
{
    EngineFolder folder;
    ASSERT_FALSE(folder.path.empty());
    enum class When { Before, After, Shown };
    enum class End { Quit, PlatformGone };
    for (auto const end : { End::Quit, End::PlatformGone }) {
        for (auto const when : { When::Before, When::After, When::Shown }) {
            SCOPED_TRACE(std::string(end == End::Quit ? "loop quit, " : "platform gone, ")
                + (when == When::Before ? "asked before" : when == When::After ? "asked after" : "on screen"));
            shell::ShellContext context;
            context.data_directory = folder.path;
            NoEvents events;
            auto platform = shell::make_platform();
            ASSERT_TRUE(platform->init(context, events));
            // Quitting leaves the platform object alive until the round ends, while the reset
            // destroys it on the spot.
            auto end_loop = [&] {
                if (end == End::Quit)
                    platform->quit_loop();
                else
                    platform.reset();
            };
            // The promise is shared so that it breaks when its last owner goes without setting a
            // value; the future then becomes ready with a future_error instead of staying pending.
            auto answer = std::make_shared<std::promise<Result<bool>>>();
            auto result = answer->get_future();
            // Detached: a worker that hangs must not hang the test program too.
            auto ask_from_worker = [&answer] {
                // The thread takes its own copy of the shared pointer, as it is detached and may
                // outlive this round's variables.
                std::thread([answer = answer] {
                    answer->set_value(show_message_blocking(*platform_dialogs(), update_prompt(), "Korvane POS"));
                }).detach();
            };
            switch (when) {
            case When::Before:
                // Put in the loop's queue here, where the test knows it is
                // there once the call returns; the loop does not turn before
                // the end. As a waiting worker does, the caller holds only a
                // promise that the dropped work breaks.
                show_message_async(*platform_dialogs(), update_prompt(), "Korvane POS", {},
                    [answer](Result<bool> accepted) { answer->set_value(std::move(accepted)); });
                end_loop();
                break;
            case When::After:
                end_loop();
                ask_from_worker();
                break;
            case When::Shown:
                ask_from_worker();
                // Waits until the prompt is really up; ending the loop earlier would only repeat
                // the case of a question still queued.
                ASSERT_TRUE(iterate_until([] { return shown_dialog() != nullptr; }));
                end_loop();
                break;
            }
            // Gives up the test's own share. If it were kept, a callback dropped unrun would not
            // break the promise and the wait below would run to its limit. Nothing turns the loop
            // during that wait, so the answer must come without it.
            answer.reset();
            // Every caller has its answer at once; the bound only says "never hangs".
            ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
            try {
                auto const value = result.get();
                // An error and a "no" both pass; only a value of true fails.
                EXPECT_FALSE(value && value.value());
            } catch (std::future_error const&) {
                // Dropped unrun: told that no answer will come.
            }
            // No loop turn lies between the end and this check, so the prompt must have closed
            // without one.
            if (when == When::Shown) {
                EXPECT_EQ(shown_dialog(), nullptr);
            }
        }
    }
}

}
}
