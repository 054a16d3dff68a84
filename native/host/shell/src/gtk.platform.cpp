// The Linux backend of the shell: GTK 3 windows with WebKitGTK 4.1 web views.
// Pages come from the asset server through the custom scheme of the internal
// origin; the bridge is a script message handler with reply.

#include "gtk.context_menu.hpp"

#include <korvane/shell/bridge.hpp>
#include <korvane/shell/log.hpp>
#include <korvane/shell/new_windows.hpp>
#include <korvane/shell/shell.hpp>
#include <korvane/shell/startup_trace.hpp>
#include <korvane/shell/ui_dispatch.hpp>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

// Runs the shell on GTK: makes windows with web views, serves their pages from the host, carries
// bridge calls to PlatformEvents and answers back, and feeds posted work into the GTK main loop.
// GtkPlatform owns a record for each window and must see init() before create_window() and
// run_loop(). GTK and WebKit signals arrive in static handlers that get the record or the platform
// as their data pointer, so a record has to stay alive until on_destroy disconnects and erases it.
// Replies and posted tasks sit behind shared pointers, because callbacks that refer to them can
// outlast the platform.
extern char** environ;

namespace korvane::shell {

namespace {

// Owns one GObject reference.
template<typename T>
struct GObjectRef {
    // Null when nothing is held or after a move; the destructor then does nothing.
    T* pointer { nullptr };
    GObjectRef() = default;
    // Takes over the caller's reference without adding one. Pass what a `_new` function returned,
    // not a borrowed pointer, or the object is released once too often.
    explicit GObjectRef(T* adopted) : pointer(adopted) {}
    GObjectRef(GObjectRef const&) = delete;
    GObjectRef& operator=(GObjectRef const&) = delete;
    GObjectRef(GObjectRef&& other) noexcept : pointer(std::exchange(other.pointer, nullptr)) {}
    GObjectRef& operator=(GObjectRef&& other) noexcept
    {
        // The old reference moves into `other` and is released when that dies. Assigning a
        // temporary therefore frees the old object at the end of the statement.
        std::swap(pointer, other.pointer);
        return *this;
    }
    ~GObjectRef()
    {
        if (pointer)
            g_object_unref(pointer);
    }
    T* get() const { return pointer; }
};

// A variable that is set but empty counts as unset, so HOME="" also gives the fallback.
std::string environment_or(char const* name, std::string fallback)
{
    auto const* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

std::string home_directory()
{
    return environment_or("HOME", g_get_home_dir());
}

// The value must be exactly "true"; "1" or "TRUE" leave automation off.
bool automation_requested()
{
    auto const* value = std::getenv(automation_switch);
    return value && std::string_view(value) == "true";
}

// Declared ahead because a window keeps a reference to its platform, while the platform's handlers
// need the complete window type.
class GtkPlatform;

// The record behind one GTK window. GTK measures in logical units and the Window interface in
// physical pixels, so getters multiply by the scale factor and setters divide by it. The methods
// need m_window and m_web_view, which create_window and create_popup fill in right after making
// the record.
class GtkShellWindow final : public Window {
public:
    GtkShellWindow(GtkPlatform& platform, std::string label) : m_platform(platform), m_label(std::move(label)) {}
    GtkShellWindow(GtkShellWindow const&) = delete;
    GtkShellWindow& operator=(GtkShellWindow const&) = delete;

    std::string const& label() const override { return m_label; }

    GtkWindow* gtk_window() const { return GTK_WINDOW(m_window); }
    WebKitWebView* web_view() const { return m_web_view; }
    void* native_window() const override { return m_window; }
    void* native_web_view() const override { return m_web_view; }

    Result<Size> inner_size() const override
    {
        int width = 0;
        int height = 0;
        gtk_window_get_size(gtk_window(), &width, &height);
        // At scale 2, a window GTK calls 800 by 600 is reported as 1600 by 1200.
        auto scale = scale_factor_int();
        return Size { static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale) };
    }

    Result<Position> outer_position() const override
    {
        int x = 0;
        int y = 0;
        gtk_window_get_position(gtk_window(), &x, &y);
        auto scale = scale_factor_int();
        return Position { x * scale, y * scale };
    }

    std::string title() const override
    {
        // GTK returns null for a window that was never given a title, and a std::string must not
        // be built from null.
        auto const* title = gtk_window_get_title(gtk_window());
        return title ? title : "";
    }

    double scale_factor() const override { return static_cast<double>(scale_factor_int()); }
    bool is_resizable() const override { return gtk_window_get_resizable(gtk_window()); }
    Result<bool> is_focused() const override { return static_cast<bool>(gtk_window_is_active(gtk_window())); }

    Result<Size> outer_size() const override
    {
        // The GdkWindow exists once the widget is realized. Before that the frame is unknown and
        // the inner size stands in for the outer one.
        auto* gdk_window = gtk_widget_get_window(m_window);
        if (!gdk_window)
            return inner_size();
        GdkRectangle frame {};
        gdk_window_get_frame_extents(gdk_window, &frame);
        auto scale = scale_factor_int();
        return Size { static_cast<std::uint32_t>(frame.width * scale), static_cast<std::uint32_t>(frame.height * scale) };
    }

    Result<Position> inner_position() const override
    {
        // Same fallback as in outer_size: before realizing there is no content origin to ask for,
        // so the outer position is given.
        auto* gdk_window = gtk_widget_get_window(m_window);
        if (!gdk_window)
            return outer_position();
        int x = 0;
        int y = 0;
        gdk_window_get_origin(gdk_window, &x, &y);
        auto scale = scale_factor_int();
        return Position { x * scale, y * scale };
    }

    std::optional<Monitor> current_monitor() const override
    {
        auto* gdk_window = gtk_widget_get_window(m_window);
        if (!gdk_window)
            return std::nullopt;
        return describe(gdk_display_get_monitor_at_window(gtk_widget_get_display(m_window), gdk_window));
    }

    std::optional<Monitor> primary_monitor() const override
    {
        // GDK may know no primary monitor and return null, which describe() turns into no value.
        return describe(gdk_display_get_primary_monitor(gtk_widget_get_display(m_window)));
    }

    Result<void> unmaximize() override
    {
        gtk_window_unmaximize(gtk_window());
        return {};
    }

    Result<void> toggle_devtools() override
    {
        // Set from the `devtools` field of the window's settings in create_window.
        if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(m_web_view)))
            return make_error("the developer tools are disabled for this window");
        auto* inspector = webkit_web_view_get_inspector(m_web_view);
        // The inspector has a web view of its own just while it is open, so this serves as the
        // open or closed state and no flag has to be kept here.
        if (webkit_web_inspector_get_web_view(inspector))
            webkit_web_inspector_close(inspector);
        else
            webkit_web_inspector_show(inspector);
        return {};
    }

    Result<bool> is_maximized() const override { return static_cast<bool>(gtk_window_is_maximized(gtk_window())); }
    // Read from the GdkWindow's state bits, so it is false for a window that is not yet realized.
    Result<bool> is_minimized() const override { return has_state(GDK_WINDOW_STATE_ICONIFIED); }
    Result<bool> is_visible() const override { return static_cast<bool>(gtk_widget_get_visible(m_window)); }
    Result<bool> is_decorated() const override { return static_cast<bool>(gtk_window_get_decorated(gtk_window())); }
    Result<bool> is_fullscreen() const override { return has_state(GDK_WINDOW_STATE_FULLSCREEN); }

    Result<std::vector<Monitor>> available_monitors() const override
    {
        auto* display = gtk_widget_get_display(m_window);
        std::vector<Monitor> monitors;
        for (int i = 0, count = gdk_display_get_n_monitors(display); i < count; ++i)
            if (auto monitor = describe(gdk_display_get_monitor(display, i)))
                monitors.push_back(*monitor);
        return monitors;
    }

    Result<void> set_size(Size size) override
    {
        // Whole-number division rounds down: a width of 1601 at scale 2 asks for 800 and reads
        // back as 1600.
        auto scale = static_cast<std::uint32_t>(scale_factor_int());
        gtk_window_resize(gtk_window(), static_cast<int>(size.width / scale), static_cast<int>(size.height / scale));
        return {};
    }

    Result<void> set_position(Position position) override
    {
        // The scale stays signed here, unlike in set_size. Positions can be negative, and dividing
        // one by an unsigned number would turn it into a huge value.
        auto scale = scale_factor_int();
        gtk_window_move(gtk_window(), position.x / scale, position.y / scale);
        return {};
    }

    Result<void> set_decorations(bool decorated) override
    {
        gtk_window_set_decorated(gtk_window(), decorated);
        return {};
    }

    Result<void> set_fullscreen(bool fullscreen) override
    {
        // A request to the window manager, not a change made on the spot. is_fullscreen() reads
        // the real state and may still give the old one right after this call.
        if (fullscreen)
            gtk_window_fullscreen(gtk_window());
        else
            gtk_window_unfullscreen(gtk_window());
        return {};
    }

    Result<void> maximize() override
    {
        gtk_window_maximize(gtk_window());
        return {};
    }

    Result<void> unminimize() override
    {
        gtk_window_deiconify(gtk_window());
        return {};
    }

    Result<void> show() override
    {
        gtk_widget_show_all(m_window);
        return {};
    }

    Result<void> set_focus() override
    {
        // Presenting a window also shows it; a hidden window is only focused
        // when something shows it on purpose.
        if (!gtk_widget_get_visible(m_window))
            return {};
        gtk_window_present(gtk_window());
        return {};
    }

    Result<void> close() override
    {
        // Takes the path of the title bar's close button: GTK delivers "delete-event", then
        // destroys the window, which ends in on_destroy. The record is gone after that.
        gtk_window_close(gtk_window());
        return {};
    }

    // Borrowed: the record never releases either widget. GTK holds the top-level window until it
    // is destroyed, and the window holds the web view as its child.
    GtkWidget* m_window { nullptr };
    WebKitWebView* m_web_view { nullptr };
    // The platform owns this record through m_windows, so the reference is good for as long as the
    // record is in that map.
    GtkPlatform& m_platform;

private:
    // Kept at 1 or more because set_size and set_position divide by it.
    int scale_factor_int() const { return std::max(1, gtk_widget_get_scale_factor(m_window)); }

    // Turns a monitor's logical area into physical pixels with that monitor's own scale: 1920 by
    // 1080 at scale 2 becomes 3840 by 2160. Null gives no value, so callers can pass on what GDK
    // returned unchecked.
    static std::optional<Monitor> describe(GdkMonitor* monitor)
    {
        if (!monitor)
            return std::nullopt;
        GdkRectangle area {};
        gdk_monitor_get_geometry(monitor, &area);
        auto scale = gdk_monitor_get_scale_factor(monitor);
        Monitor result { Position { area.x * scale, area.y * scale },
            Size { static_cast<std::uint32_t>(area.width * scale), static_cast<std::uint32_t>(area.height * scale) },
            std::nullopt, static_cast<double>(scale) };
        if (auto const* model = gdk_monitor_get_model(monitor))
            result.name = model;
        return result;
    }

    bool has_state(GdkWindowState state) const
    {
        auto* gdk_window = gtk_widget_get_window(m_window);
        return gdk_window && (gdk_window_get_state(gdk_window) & state);
    }

    std::string m_label;
};

// Work posted for the UI thread: each post adds an idle source that runs the
// oldest task. When the platform goes, the tasks still queued are dropped
// unrun, so whoever waits for one learns at once that it will never run.
struct UiQueue {
    // Guards `tasks` and `open`. It is held just to change them, never while a task runs or is
    // destroyed.
    std::mutex mutex;
    std::deque<UiTask> tasks;
    // Turns false in close() and never true again; a new loop needs a new platform with a queue of
    // its own.
    bool open { true };

    // `self` must be the shared pointer to this very queue. Each idle source holds a copy, which
    // keeps the queue alive until the last source is gone, even when the platform went first.
    void post(UiTask task, std::shared_ptr<UiQueue> const& self)
    {
        bool queued = false;
        {
            // Testing `open` and adding the task under one lock means close() either finds the
            // task and drops it, or has already closed the queue and the task is refused.
            std::lock_guard lock(mutex);
            if (open) {
                tasks.push_back(std::move(task));
                queued = true;
            }
        }
        // Not queued: the task is dropped on return, outside the lock.
        if (queued)
            g_idle_add_full(G_PRIORITY_DEFAULT, &UiQueue::run_oldest, new std::shared_ptr<UiQueue>(self),
                [](gpointer data) { delete static_cast<std::shared_ptr<UiQueue>*>(data); });
    }

    void close()
    {
        // The tasks are moved out and destroyed after the lock is released. Destroying one runs
        // foreign destructors, and one that posts again would lock this mutex a second time and
        // hang.
        std::deque<UiTask> dropped;
        {
            std::lock_guard lock(mutex);
            open = false;
            dropped.swap(tasks);
        }
        dropped.clear();
    }

    // Runs the oldest task, not necessarily the one its source was added for. If thread A queues
    // first but thread B's source reaches GLib first, B's source runs A's task, and the order of
    // posting holds.
    static gboolean run_oldest(gpointer data)
    {
        auto& self = **static_cast<std::shared_ptr<UiQueue>*>(data);
        UiTask task;
        {
            std::lock_guard lock(self.mutex);
            // Happens when close() emptied the queue while this source was still waiting in the
            // loop.
            if (self.tasks.empty())
                return G_SOURCE_REMOVE;
            task = std::move(self.tasks.front());
            self.tasks.pop_front();
        }
        // Called without the lock, so the task may itself post more work.
        run_ui_task(std::move(task));
        return G_SOURCE_REMOVE;
    }
};

// A reply the page still waits for. Released on the UI thread only.
struct PendingReply {
    // Both pointers are references this entry owns. There is no destructor to return them, so an
    // entry must go through release() before it is erased.
    WebKitScriptMessageReply* reply { nullptr };
    JSCContext* context { nullptr };
};

class GtkPlatform final : public Platform {
public:
    GtkPlatform() = default;

    ~GtkPlatform() override
    {
        // A newer platform may have installed its poster since. Work posted
        // from now on has no loop to run it: it is dropped, as is the work
        // still queued, so whoever waits for it learns that at once rather
        // than waiting for ever.
        end_loop();
        // This text is not JSON, so the script's invoke() rejects the waiting promise as a
        // malformed answer and the page does not wait on.
        for (auto& [id, pending] : *m_pending)
            release(pending, "The program is ending");
        m_pending->clear();
    }

    Result<void> init(ShellContext const& context, PlatformEvents& events) override
    {
        // Both are kept as plain pointers, so the caller's context and event receiver must live as
        // long as the platform.
        m_events = &events;
        m_context = &context;
        // Returns false where gtk_init would end the process, so a missing display can be reported
        // as an error.
        if (!gtk_init_check(nullptr, nullptr))
            return make_error("failed to initialise GTK: cannot open the display (is DISPLAY set?)");
        startup_mark("gtk-init");

        // From here on this platform's end_loop() speaks for the UI loop, and an older platform
        // that goes later leaves it alone.
        s_posting = this;
        // The poster captures the queue and not the platform. A post that comes late reaches a
        // closed queue and is dropped, rather than touching a freed object. The calling thread
        // becomes the UI thread, so init() belongs on the thread that will run the loop.
        set_ui_poster([queue = m_ui_queue](UiTask task) { queue->post(std::move(task), queue); });

        // Persistent website data under the per-user data folder, so local
        // storage and IndexedDB of the stable internal origin outlive the run.
        auto data_directory = context.data_directory.empty()
            ? environment_or("XDG_DATA_HOME", home_directory() + "/.local/share") + "/" + context.identity.identifier
            : context.data_directory;
        // With XDG_CACHE_HOME unset, HOME "/home/u" and identifier "till" this is
        // "/home/u/.cache/till". A configured data directory "/srv/t" gives "/srv/t/cache".
        auto cache_directory = context.data_directory.empty()
            ? environment_or("XDG_CACHE_HOME", home_directory() + "/.cache") + "/" + context.identity.identifier
            : context.data_directory + "/cache";
        auto* manager = webkit_website_data_manager_new("base-data-directory", data_directory.c_str(),
            "base-cache-directory", cache_directory.c_str(), nullptr);
        // The context holds its own reference to the data manager, so ours is given back right
        // after.
        m_web_context = GObjectRef<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(manager));
        g_object_unref(manager);

        // Has to happen before a view loads its first address, since the start page itself comes
        // through this scheme.
        webkit_web_context_register_uri_scheme(m_web_context.get(), context.scheme.c_str(), &GtkPlatform::on_scheme_request,
            this, nullptr);
        auto* security = webkit_web_context_get_security_manager(m_web_context.get());
        // Secure and CORS-enabled: module scripts, storage and IndexedDB work as
        // they do on an https origin.
        webkit_security_manager_register_uri_scheme_as_secure(security, context.scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, context.scheme.c_str());
        startup_mark("web-context");

        // WebKit lets a single context in the process allow automation, so the request may have no
        // effect; create_window asks again before it marks a view as driven.
        if (automation_requested()) {
            webkit_web_context_set_automation_allowed(m_web_context.get(), TRUE);
            g_signal_connect(m_web_context.get(), "automation-started", G_CALLBACK(&GtkPlatform::on_automation_started), this);
        }
        return {};
    }

    // Builds the window, then the page content, then the view, connects the signals, and only then
    // loads and shows. The returned pointer belongs to the platform and is good until the window
    // is destroyed.
    Result<Window*> create_window(WindowSettings const& settings, std::string const& start_url,
        std::vector<std::string> const& page_scripts) override
    {
        auto window = std::make_unique<GtkShellWindow>(*this, settings.label);
        auto* gtk_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        if (!gtk_window)
            return make_error("could not create the window " + settings.label);
        window->m_window = gtk_window;

        gtk_window_set_title(GTK_WINDOW(gtk_window), settings.title.c_str());
        // The settings' size goes to GTK in logical units with the fraction cut off, without the
        // scale division set_size makes: 800 at scale 2 reads back as 1600 from inner_size().
        gtk_window_set_default_size(GTK_WINDOW(gtk_window), static_cast<int>(settings.width), static_cast<int>(settings.height));
        gtk_window_set_resizable(GTK_WINDOW(gtk_window), settings.resizable);
        gtk_window_set_decorated(GTK_WINDOW(gtk_window), settings.decorations);
        gtk_window_set_keep_above(GTK_WINDOW(gtk_window), settings.always_on_top);
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(gtk_window), settings.skip_taskbar);
        gtk_window_set_accept_focus(GTK_WINDOW(gtk_window), settings.focus);
        GdkGeometry geometry {};
        // Collects which limits were given, so GTK ignores the geometry fields that were not
        // filled in.
        int hints = 0;
        if (settings.min_width || settings.min_height) {
            // With only one of the pair set, the other side gets 0 and so stays unlimited
            // downwards.
            geometry.min_width = static_cast<int>(settings.min_width.value_or(0));
            geometry.min_height = static_cast<int>(settings.min_height.value_or(0));
            hints |= GDK_HINT_MIN_SIZE;
        }
        if (settings.max_width || settings.max_height) {
            // An unset side gets G_MAXSHORT, 32767, which in practice means no limit; 0 would not
            // do as a maximum.
            geometry.max_width = static_cast<int>(settings.max_width.value_or(G_MAXSHORT));
            geometry.max_height = static_cast<int>(settings.max_height.value_or(G_MAXSHORT));
            hints |= GDK_HINT_MAX_SIZE;
        }
        if (hints)
            gtk_window_set_geometry_hints(GTK_WINDOW(gtk_window), nullptr, &geometry, static_cast<GdkWindowHints>(hints));
        // Centring wins over a given position. A position needs both x and y; with one alone the
        // window manager chooses the place.
        if (settings.center)
            gtk_window_set_position(GTK_WINDOW(gtk_window), GTK_WIN_POS_CENTER);
        else if (settings.x && settings.y)
            gtk_window_move(GTK_WINDOW(gtk_window), static_cast<int>(*settings.x), static_cast<int>(*settings.y));

        apply_default_icon(GTK_WINDOW(gtk_window));
        // Kept for pop-ups, which are created later from a signal that brings no scripts along.
        // Each call replaces the scripts of the one before.
        m_page_scripts = page_scripts;
        auto* content = page_content(page_scripts, *window);

        auto automated = automation_requested() && webkit_web_context_is_automation_allowed(m_web_context.get());
        // Context, content manager and the automation flag can be set at construction only, so
        // they are passed here and not through setters later.
        auto* web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context.get(),
            "user-content-manager", content, "is-controlled-by-automation", automated, nullptr));
        // The view holds its own reference to the content manager by now.
        g_object_unref(content);
        window->m_web_view = web_view;

        auto* web_settings = webkit_web_view_get_settings(web_view);
        webkit_settings_set_enable_developer_extras(web_settings, settings.devtools);
        // Scripts can open a window only in response to a user's action; those requests arrive in
        // on_create.
        webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
        gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(web_view));

        // The handlers get the record's address. It stays the same when the unique_ptr is moved
        // into m_windows below, because the move does not relocate the record.
        g_signal_connect(web_view, "close", G_CALLBACK(&GtkPlatform::on_view_close), window.get());
        g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(&GtkPlatform::on_web_process_terminated), nullptr);
        g_signal_connect(web_view, "decide-policy", G_CALLBACK(&GtkPlatform::on_decide_policy), nullptr);
        g_signal_connect(web_view, "create", G_CALLBACK(&GtkPlatform::on_create), window.get());
        g_signal_connect(web_view, "context-menu", G_CALLBACK(&GtkPlatform::on_context_menu), nullptr);
        g_signal_connect(gtk_window, "delete-event", G_CALLBACK(&GtkPlatform::on_delete), window.get());
        g_signal_connect(gtk_window, "destroy", G_CALLBACK(&GtkPlatform::on_destroy), window.get());
        g_signal_connect(gtk_window, "configure-event", G_CALLBACK(&GtkPlatform::on_configure), window.get());
        g_signal_connect(gtk_window, "focus-in-event", G_CALLBACK(&GtkPlatform::on_focus_in), window.get());
        g_signal_connect(gtk_window, "focus-out-event", G_CALLBACK(&GtkPlatform::on_focus_out), window.get());

        if (startup_trace_enabled())
            g_signal_connect(web_view, "load-changed", G_CALLBACK(&GtkPlatform::on_load_changed), nullptr);
        // Loaded after the signals are connected, so the first navigation already passes
        // on_decide_policy and the trace sees its start.
        webkit_web_view_load_uri(web_view, start_url.c_str());
        startup_mark("view-created");
        // Asked for before the window is shown, so it appears in this state instead of changing
        // after it is on screen.
        if (settings.maximized)
            gtk_window_maximize(GTK_WINDOW(gtk_window));
        if (settings.fullscreen)
            gtk_window_fullscreen(GTK_WINDOW(gtk_window));
        if (settings.visible)
            gtk_widget_show_all(gtk_window);
        else
            gtk_widget_show(GTK_WIDGET(web_view));

        // Taken before the move, since `window` is empty afterwards. The address is also the map's
        // key, which lets on_destroy find the entry from its data pointer.
        auto* raw = window.get();
        m_windows.emplace(raw, std::move(window));
        return static_cast<Window*>(raw);
    }

    void run_loop() override
    {
        // A quit that came before the loop started cannot stop gtk_main(), so it is remembered and
        // the loop is never entered.
        if (m_quit_requested)
            return;
        gtk_main();
    }

    void quit_loop() override
    {
        m_quit_requested = true;
        // The watchers run and the queued work is dropped before the loop is told to stop.
        end_loop();
        // The level is 0 while no loop runs, and gtk_main_quit() must not be called then;
        // m_quit_requested covers that case.
        if (gtk_main_level() > 0)
            gtk_main_quit();
    }

    // Starts a second process and returns; ending this one is up to the caller. When the
    // executable's path cannot be read, nothing is started.
    void restart_process() override
    {
        // readlink() writes no terminating zero and returns the length, or -1 on failure, so the
        // buffer is cut to that length below.
        std::string executable(4096, '\0');
        auto length = readlink("/proc/self/exe", executable.data(), executable.size() - 1);
        if (length <= 0)
            return;
        executable.resize(static_cast<std::size_t>(length));

        // The same arguments as this run, the program path replaced by the executable's.
        gchar* contents = nullptr;
        gsize size = 0;
        std::string command_line;
        if (g_file_get_contents("/proc/self/cmdline", &contents, &size, nullptr)) {
            // Assigned with its size because the text holds zero bytes between the arguments; as a
            // C string it would end after the first.
            command_line.assign(contents, size);
            g_free(contents);
        }
        std::vector<std::string> arguments;
        // Each argument ends with a zero byte. "app", an empty argument and "x" are stored as
        // app\0\0x\0 and come out as three entries, the empty one kept; the last zero byte adds no
        // further entry.
        for (std::size_t start = 0; start < command_line.size();) {
            auto end = command_line.find('\0', start);
            if (end == std::string::npos)
                end = command_line.size();
            arguments.emplace_back(command_line.substr(start, end - start));
            start = end + 1;
        }
        // Makes sure there is an entry for the program path when the command line could not be
        // read.
        if (arguments.empty())
            arguments.emplace_back();
        arguments.front() = executable;
        // Points into the strings of `arguments`, so that vector must not change until the spawn.
        // The list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        posix_spawn(&child, executable.c_str(), nullptr, nullptr, argv.data(), environ);
    }

private:
    std::string internal_origin() const { return m_context->scheme + "://" + m_context->host; }

    void apply_default_icon(GtkWindow* gtk_window) const
    {
        auto const& icon = m_context->default_icon;
        // RGBA takes four bytes a pixel, so a 32 by 32 icon must hold exactly 4096; any other
        // length would let GDK read past the data. The product is taken in size_t so that large
        // sides do not overflow 32 bits.
        if (!icon || icon->width == 0 || icon->height == 0 || icon->rgba.size() != std::size_t { icon->width } * icon->height * 4)
            return;
        // g_bytes_new copies the pixels, so the pixbuf does not depend on the context's memory.
        auto* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
        auto* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
            static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
        g_bytes_unref(bytes);
        gtk_window_set_icon(gtk_window, pixbuf);
        g_object_unref(pixbuf);
    }

    // The page scripts and the bridge's message handler of one window, bound to that
    // window's record so that its calls carry its label.
    static WebKitUserContentManager* page_content(std::vector<std::string> const& page_scripts, GtkShellWindow& window)
    {
        // The caller gets the only reference and gives it back once the view has been built with
        // it.
        auto* content = webkit_user_content_manager_new();
        for (auto const& script : page_scripts) {
            // Top frame only: a frame of another origin inside a page gets no bridge.
            auto* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(content, user_script);
            webkit_user_script_unref(user_script);
        }
        std::string handler(bridge_handler_name);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
        // The detail after "::" limits the signal to messages for this one handler name.
        auto signal = "script-message-with-reply-received::" + handler;
        g_signal_connect(content, signal.c_str(), G_CALLBACK(&GtkPlatform::on_script_message), &window);
        return content;
    }

    // A page asks for a new window. The program's own pop-ups (the customer display)
    // become top-level windows of the host; a link to another site opens in the system's
    // browser; anything else opens nothing. A window of the same target name is reused by
    // the engine itself, which then does not ask again.
    static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data)
    {
        // The data pointer is the record of the window whose page asks, which may itself be a
        // pop-up.
        auto& opener = *static_cast<GtkShellWindow*>(data);
        auto& self = window_platform(opener);
        auto* request = webkit_navigation_action_get_request(action);
        auto const* target = request ? webkit_uri_request_get_uri(request) : nullptr;
        auto const* opener_uri = webkit_web_view_get_uri(view);
        std::string url = target ? target : "";
        switch (classify_new_window(url, opener_uri ? opener_uri : "", self.internal_origin())) {
        case NewWindowAction::OpenExternally:
            // Only for a click or key press: a page may not start the browser by itself.
            if (webkit_navigation_action_is_user_gesture(action)) {
                GError* error = nullptr;
                if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
                    log::warn("shell", "could not open " + url + " in the system's browser: "
                            + (error ? error->message : "unknown error"));
                    g_clear_error(&error);
                }
            }
            // Null tells the engine that no window was made, and the page's window.open() gets
            // nothing.
            return nullptr;
        case NewWindowAction::Refuse:
            return nullptr;
        case NewWindowAction::OpenPopup:
            break;
        }
        auto const* name = webkit_navigation_action_get_frame_name(action);
        // The counter goes up for each pop-up, named or not, so no number is handed out twice in a
        // run. The engine loads the address into the returned view itself; loading it here would
        // do so twice.
        return GTK_WIDGET(self.create_popup(opener, popup_label(name ? name : "", ++self.m_next_popup)).web_view());
    }

    // Thread: UI. A pop-up window that shares the opener's web process (so the page gets
    // a handle on it and its name is found again). The engine may run the pop-up's page
    // with its opener's scripts and bridge handler; the bridge then marks the pop-up's
    // calls, and the shell checks them under a pop-up label (never "main") either way.
    // It is shown once the engine knows the size the page asked for.
    GtkShellWindow& create_popup(GtkShellWindow& opener, std::string label)
    {
        auto window = std::make_unique<GtkShellWindow>(*this, std::move(label));
        auto* gtk_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        window->m_window = gtk_window;
        gtk_window_set_title(GTK_WINDOW(gtk_window), m_context->identity.product_name.c_str());
        apply_default_icon(GTK_WINDOW(gtk_window));

        auto* content = page_content(m_page_scripts, *window);
        // "related-view" ties the new view to the opener's web process and context, which the
        // "create" signal requires of a view it is given. The automation flag is copied so a
        // driven page's pop-up can be driven too.
        auto* web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener.web_view(),
            "user-content-manager", content, "is-controlled-by-automation",
            webkit_web_view_is_controlled_by_automation(opener.web_view()), nullptr));
        g_object_unref(content);
        window->m_web_view = web_view;
        gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(web_view));

        // The window stays hidden until this signal; the geometry the page asked for is not known
        // before.
        g_signal_connect(web_view, "ready-to-show", G_CALLBACK(&GtkPlatform::on_popup_ready), window.get());
        g_signal_connect(web_view, "close", G_CALLBACK(&GtkPlatform::on_view_close), window.get());
        g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(&GtkPlatform::on_web_process_terminated), nullptr);
        g_signal_connect(web_view, "decide-policy", G_CALLBACK(&GtkPlatform::on_decide_policy), nullptr);
        g_signal_connect(web_view, "create", G_CALLBACK(&GtkPlatform::on_create), window.get());
        g_signal_connect(web_view, "context-menu", G_CALLBACK(&GtkPlatform::on_context_menu), nullptr);
        // A pop-up connects no handlers for closing, moving or focus, so the shell hears only of
        // its end.
        g_signal_connect(gtk_window, "destroy", G_CALLBACK(&GtkPlatform::on_destroy), window.get());

        auto* raw = window.get();
        m_windows.emplace(raw, std::move(window));
        return *raw;
    }

    static void on_popup_ready(WebKitWebView* view, gpointer data)
    {
        auto& window = *static_cast<GtkShellWindow*>(data);
        GdkRectangle asked {};
        webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &asked);
        auto geometry = popup_geometry(asked.x, asked.y, asked.width, asked.height);
        // A side the page did not give falls back on its own: a width of 500 without a height
        // opens 500 by 768.
        gtk_window_set_default_size(window.gtk_window(), geometry.width.value_or(1024), geometry.height.value_or(768));
        // Size and position are set before showing, so the window does not jump after it appears.
        if (geometry.x && geometry.y)
            gtk_window_move(window.gtk_window(), *geometry.x, *geometry.y);
        gtk_widget_show_all(window.m_window);
    }

    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer)
    {
        // TRUE: no menu at all when nothing is left to offer.
        return prune_context_menu(menu) ? FALSE : TRUE;
    }

    static void release(PendingReply& pending, std::string const& text)
    {
        // A JavaScript value belongs to a context, which is why each pending reply keeps the one
        // its message came from.
        auto* value = jsc_value_new_string(pending.context, text.c_str());
        webkit_script_message_reply_return_value(pending.reply, value);
        g_object_unref(value);
        // Both pointers are dead after this; the caller must erase the entry or clear the map, and
        // must not release it again.
        webkit_script_message_reply_unref(pending.reply);
        g_object_unref(pending.context);
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer)
    {
        // Started: the web process runs and has begun the navigation.
        if (event == WEBKIT_LOAD_STARTED)
            startup_mark("load-started");
        else if (event == WEBKIT_LOAD_COMMITTED)
            startup_mark("load-committed");
        else if (event == WEBKIT_LOAD_FINISHED)
            startup_mark("load-finished");
    }

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data)
    {
        auto& self = *static_cast<GtkPlatform*>(data);
        if (startup_trace_enabled()) {
            static bool first = true;
            if (std::exchange(first, false))
                startup_mark("first-asset-request");
        }
        // Answered on the UI thread within the handler, so a slow asset holds up the whole window.
        auto reply = self.m_events->serve_asset(webkit_uri_scheme_request_get_uri(request));

        // Copies the body, since the engine may read the stream after this handler returns and
        // `reply` is gone.
        auto* bytes = g_bytes_new(reply.body.data(), reply.body.size());
        auto* stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
        auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(reply.body.size()));
        g_object_unref(stream);
        webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status), nullptr);
        auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (auto const& [name, value] : reply.headers) {
            // WebKit takes the content type from its own property, so it is set there besides
            // being sent as a header. Header names are compared without regard to case.
            if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
                webkit_uri_scheme_response_set_content_type(response, value.c_str());
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
        // Takes over the headers object, so it is not released here, unlike the response below.
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        if (startup_trace_enabled()) {
            // The page's main script is the first bundled script it asks for.
            static bool first_script = true;
            std::string_view const uri = webkit_uri_scheme_request_get_uri(request);
            // The exchange comes last in the chain, so the flag flips on the first matching script
            // and not on an earlier request for something else.
            if (uri.find("/_assets/") != std::string_view::npos && uri.ends_with(".js") && std::exchange(first_script, false))
                startup_mark("main-script-served");
        }
    }

    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
        gpointer data)
    {
        auto& window = *static_cast<GtkShellWindow*>(data);
        auto& self = window_platform(window);
        auto id = ++self.m_next_reply;
        // Stored before the event is raised, because the answer may come during that very call.
        // The added references keep the reply and its context alive for an answer that comes
        // later.
        self.m_pending->emplace(id,
            PendingReply { webkit_script_message_reply_ref(reply),
                JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))) });

        // A message that is not a string leaves this empty, and empty text is not a JSON object,
        // so parse_bridge_message refuses it.
        std::string text;
        if (jsc_value_is_string(value)) {
            auto* raw = jsc_value_to_string(value);
            text = raw;
            g_free(raw);
        }
        auto const* uri = webkit_web_view_get_uri(window.web_view());
        // Weak, so a callback still held somewhere after the platform is gone finds nothing and
        // does nothing.
        std::weak_ptr<std::map<std::uint64_t, PendingReply>> pending = self.m_pending;
        self.m_events->bridge_message(BridgeMessage {
            window.label(),
            uri ? uri : "",
            std::move(text),
            [pending, id](std::string answer) {
                auto replies = pending.lock();
                if (!replies)
                    return;
                // The entry is erased after the first answer, so a second call of the callback
                // finds no id and is ignored.
                auto found = replies->find(id);
                if (found == replies->end())
                    return;
                release(found->second, answer);
                replies->erase(found);
            },
        });
        // Says the message is taken and the reply will follow; the page's promise stays open until
        // release().
        return TRUE;
    }

    static GtkPlatform& window_platform(GtkShellWindow& window);

    static void on_view_close(WebKitWebView*, gpointer data)
    {
        // window.close() from the page, or a WebDriver closing the window.
        auto& window = *static_cast<GtkShellWindow*>(data);
        // Destroys without a "delete-event", so the shell gets Destroyed with no CloseRequested
        // before it.
        gtk_widget_destroy(window.m_window);
    }

    // A crashed or killed page process leaves an empty window at the till;
    // load the page again rather than wait for someone to restart the program.
    static void on_web_process_terminated(WebKitWebView* web_view, WebKitWebProcessTerminationReason reason, gpointer)
    {
        // Ended by the API means the host stopped the process itself, and reloading would undo
        // that.
        if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
            webkit_web_view_reload(web_view);
    }

    // A file dropped on the window would otherwise replace the till's page with
    // the file; the window keeps its page and the drop goes no further.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
    {
        // FALSE leaves the decision to WebKit's default; new windows are dealt with in on_create.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
            return FALSE;
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        auto const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri && g_str_has_prefix(uri, "file:")) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
    {
        auto& window = *static_cast<GtkShellWindow*>(data);
        window_platform(window).m_events->window_event(window.label(), WindowEvent { WindowEventKind::CloseRequested });
        // FALSE lets GTK go on and destroy the window, so CloseRequested is a notice and its
        // receiver cannot stop the close through this return value.
        return FALSE;
    }

    static void on_destroy(GtkWidget*, gpointer data)
    {
        auto* window = static_cast<GtkShellWindow*>(data);
        auto& self = window_platform(*window);
        // A copy, because the record that holds the label is freed at the end of this function.
        auto label = window->label();
        // The view and its content manager go away after this handler; nothing
        // of theirs may reach the window record once it is freed.
        g_signal_handlers_disconnect_by_data(window->m_web_view, window);
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(window->m_web_view), window);
        g_signal_handlers_disconnect_by_data(window->m_window, window);
        // Sent while the record is still in the map, so a receiver can still reach the window
        // during the event.
        self.m_events->window_event(label, WindowEvent { WindowEventKind::Destroyed });
        self.m_geometry.erase(window);
        // Frees the record; `window` must not be used after this line.
        self.m_windows.erase(window);
    }

    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data)
    {
        auto& window = *static_cast<GtkShellWindow*>(data);
        auto& self = window_platform(window);
        auto position = window.outer_position();
        auto size = window.inner_size();
        // GTK sends this event for moves and resizes alike, so the last reported values decide
        // what is new. An unseen window starts at 0,0 and 0 by 0: a first event at 0,0 with 800 by
        // 600 reports a resize and no move.
        auto& last = self.m_geometry[&window];
        if (position && !(last.first == *position)) {
            // Stored before the event goes out, so a configure event caused by its receiver is
            // compared with the new value.
            last.first = *position;
            self.m_events->window_event(window.label(), WindowEvent { WindowEventKind::Moved, *position, {} });
        }
        if (size && !(last.second == *size)) {
            last.second = *size;
            self.m_events->window_event(window.label(), WindowEvent { WindowEventKind::Resized, {}, *size });
        }
        // FALSE lets GTK handle the event too; it needs it to lay out the window's content.
        return FALSE;
    }

    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data)
    {
        auto& window = *static_cast<GtkShellWindow*>(data);
        window_platform(window).m_events->window_event(window.label(), WindowEvent { WindowEventKind::Focused });
        return FALSE;
    }

    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data)
    {
        auto& window = *static_cast<GtkShellWindow*>(data);
        window_platform(window).m_events->window_event(window.label(), WindowEvent { WindowEventKind::Unfocused });
        return FALSE;
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
    {
        auto& self = *static_cast<GtkPlatform*>(data);
        auto* info = webkit_application_info_new();
        webkit_application_info_set_name(info, automation_browser_name);
        auto const& version = self.m_context->identity.version;
        unsigned major = 0;
        unsigned minor = 0;
        unsigned micro = 0;
        // Missing parts stay 0, so "2.5" is sent as 2.5.0. Text that does not start with a number
        // sets no version.
        if (std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &micro) >= 1)
            webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                static_cast<guint64>(micro));
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkPlatform::on_automation_create_view), &self);
    }

    // The driver asks for a browsing context: hand it the window it may drive.
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data)
    {
        auto& self = *static_cast<GtkPlatform*>(data);
        // The map is ordered by address, so with several driven windows the one handed out is not
        // necessarily the oldest.
        for (auto const& [raw, window] : self.m_windows)
            if (webkit_web_view_is_controlled_by_automation(window->web_view()))
                return window->web_view();
        return nullptr;
    }

    friend class GtkShellWindow;

    PlatformEvents* m_events { nullptr };
    ShellContext const* m_context { nullptr };
    GObjectRef<WebKitWebContext> m_web_context;
    std::map<GtkShellWindow*, std::unique_ptr<GtkShellWindow>> m_windows;
    // The position and size last reported for each window; on_destroy removes the entry so a later
    // record at the same address starts afresh.
    std::map<GtkShellWindow*, std::pair<Position, Size>> m_geometry;
    std::vector<std::string> m_page_scripts;
    std::uint64_t m_next_popup { 0 };
    // Shared so that the answer callbacks can hold a weak pointer to it; the platform is the
    // lasting owner.
    std::shared_ptr<std::map<std::uint64_t, PendingReply>> m_pending { std::make_shared<std::map<std::uint64_t, PendingReply>>() };
    std::uint64_t m_next_reply { 0 };
    bool m_quit_requested { false };
    // Shared with the installed poster and the waiting idle sources, any of which may outlive the
    // platform.
    std::shared_ptr<UiQueue> m_ui_queue { std::make_shared<UiQueue>() };
    // The platform whose loop takes the posted work.
    static inline GtkPlatform* s_posting { nullptr };

    // The loop ends for good, once the shell quits it or the platform goes:
    // those who watch for that are told, and the work still queued is
    // dropped unrun.
    void end_loop()
    {
        // Tells the shell only if this platform's poster is the one in use. Clearing the pointer
        // first makes the second call, from the destructor after quit_loop(), skip this part.
        if (s_posting == this) {
            s_posting = nullptr;
            end_ui_loop();
        }
        // Comes after end_ui_loop(), which lets no post remain on its way, so nothing can be added
        // behind this. Closing an already closed queue does no harm.
        m_ui_queue->close();
    }
};

GtkPlatform& GtkPlatform::window_platform(GtkShellWindow& window) { return window.m_platform; }

}

// Opens no display; GTK is first touched in init(), where a failure can be returned.
std::unique_ptr<Platform> make_platform() { return std::make_unique<GtkPlatform>(); }

}
