#pragma once

// Our web-view shell: a builder that collects services and hooks, and the
// running shell that owns the event loop, the windows and the bridge.
//
//   Builder builder;
//   builder.service(...).setup(hook).invoke_handler(dispatcher);
//   auto shell = builder.build(context);      // starts the services
//   auto code  = (*shell)->run(on_run_event); // ready, loop, exit
//
// The decisions (service order, routing of page calls, exit codes) live here
// and in shell.cpp; the platform backend (gtk.*.cpp) only draws and forwards.

#include <korvane/invocation.hpp>
#include <korvane/result.hpp>
#include <korvane/shell/service.hpp>
#include <korvane/shell/task_runtime.hpp>
#include <korvane/shell/window.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::shell {

struct AppIdentity {
    std::string product_name;
    std::string version;
    std::string identifier;
};

// One answer of the asset server.
struct AssetReply {
    int status { 200 };
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

// Thread: UI. Resolves one request of a window's web engine under the
// internal origin; `url` is the full address as the engine asked for it.
using AssetServer = std::function<AssetReply(std::string_view url)>;

// One page call as the access check sees it.
struct AccessRequest {
    std::string_view key;           // the command name exactly as the page sent it
    std::string_view window_label;
    std::string_view webview_label;
    std::string_view page_url;      // full address of the calling page
};

// Returns the refusal text for a call that must not pass, or nothing.
using AccessCheck = std::function<std::optional<std::string>(AccessRequest const&)>;

// A raw image: width × height pixels, RGBA, 8 bits per channel, rows top down.
struct WindowIcon {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::vector<std::uint8_t> rgba;
};

// Everything the shell is built from. The program fills it from its compiled-in
// application context.
struct ShellContext {
    AppIdentity identity;
    std::vector<WindowSettings> windows;
    // The internal origin: pages are served from `scheme`://`host`/.
    std::string scheme { "korvane" };
    std::string host { "localhost" };
    AssetServer serve_asset;
    // Scripts of the configuration, added after the services' page scripts.
    std::vector<std::string> page_scripts;
    // Checked before every page call; when unset only calls from the
    // program's own pages pass.
    AccessCheck access_check;
    // Given to every window that has no icon of its own.
    std::optional<WindowIcon> default_icon;
    // Folder for the web engine's persistent data (local storage, IndexedDB).
    // Empty: the platform's per-user data folder named by the identifier.
    std::string data_directory;
    // Windows: the configured path of a fixed web-engine runtime, relative to
    // the executable's folder; unset when the engine installed for the user
    // is used.
    std::optional<std::string> fixed_web_engine_runtime;
};

enum class RunEvent { Ready, ExitRequested, Exit };

using SetupHook = std::function<Result<void>(App&)>;
// Answers "plugin:<service>|<command>" for the shell's built-in services
// (app, window, webview, ...) that no registered service took; false when it
// does not know the command.
using CoreCommandHandler = std::function<bool(App&, std::string_view service, std::string_view command, Invocation&)>;
using RunEventCallback = std::function<void(App&, RunEvent)>;

// One message that arrived from a page through the bridge.
struct BridgeMessage {
    std::string window_label;
    std::string page_url;
    std::string text;
    // Thread: UI. Hands the encoded answer back to the page; called once.
    std::function<void(std::string)> reply;
};

// What the platform backend reports to the shell. Thread: UI.
class PlatformEvents {
public:
    virtual ~PlatformEvents() = default;
    virtual void window_event(std::string const& label, WindowEvent const& event) = 0;
    virtual void bridge_message(BridgeMessage message) = 0;
    virtual AssetReply serve_asset(std::string_view url) = 0;
};

// The platform backend: event loop, windows, web engine. Thread: UI.
class Platform {
public:
    virtual ~Platform() = default;
    // Creates the event loop and the web engine's runtime and installs the UI
    // poster. Fails with a description (no display, no engine...).
    virtual Result<void> init(ShellContext const& context, PlatformEvents& events) = 0;
    // Creates a window with its web view, adds `page_scripts` (in order, each
    // on its own) at document start and loads `start_url`. The window stays
    // owned by the platform until it reports WindowEventKind::Destroyed for it.
    virtual Result<Window*> create_window(WindowSettings const& settings, std::string const& start_url,
        std::vector<std::string> const& page_scripts) = 0;
    // Runs the loop until quit_loop().
    virtual void run_loop() = 0;
    virtual void quit_loop() = 0;
    // Starts the program's executable again with the same arguments.
    virtual void restart_process() = 0;
    // The program ends because a window it starts with could not be created,
    // for `reason` (create_window's error). A platform whose program has no
    // console says so to the user here, and returns once that is done; a
    // window that fails while the program runs on is not reported here.
    virtual void report_start_failure(std::string const& reason) { (void)reason; }
};

// The platform of this build (GTK on Linux, Win32 on Windows).
std::unique_ptr<Platform> make_platform();

// The environment switch that lets a WebDriver drive the real host: when it
// holds "true" as a window's web engine is created, the engine accepts an
// automation session. The session reports `automation_browser_name`, which
// the WebDriver client must ask for as its browserName.
inline constexpr char const* automation_switch = "KORVANE_WEBVIEW_AUTOMATION";
inline constexpr char const* automation_browser_name = "korvane-pos";

// The shell's own version, as the "app" service reports it.
inline constexpr char const* shell_version = "1.0.0";

class Core;

// A handle on the running application; cheap to copy, valid for the life of
// the process. Methods are for the UI thread unless they say otherwise.
class App {
public:
    explicit App(std::shared_ptr<Core> core) : m_core(std::move(core)) {}

    AppIdentity const& identity() const;
    // The window with this label, or nullptr.
    Window* window(std::string_view label) const;
    // Labels of the open windows, in the order they were created.
    std::vector<std::string> window_labels() const;
    // Thread: any. Asks the shell to leave the loop and end with `code`.
    void exit(int code) const;
    // Thread: any. Ends like exit(0), then starts the program again.
    void restart() const;
    // Thread: any.
    TaskRuntime& tasks() const;

private:
    std::shared_ptr<Core> m_core;
};

class Shell {
public:
    ~Shell();
    Shell(Shell const&) = delete;
    Shell& operator=(Shell const&) = delete;

    // Thread: UI. Creates the configured windows, calls the setup hook, runs the
    // loop and the exit handlers; returns the process's exit code. A window
    // that cannot be created, or a failing setup hook, is an error whose text
    // starts "Failed to setup app: ".
    Result<int> run(RunEventCallback on_run_event = {});

    App app() const;
    // The scripts every page gets, in order: the bridge, the services' scripts,
    // the configuration's scripts.
    std::vector<std::string> const& page_scripts() const;

private:
    friend class Builder;
    explicit Shell(std::shared_ptr<Core> core);
    std::shared_ptr<Core> m_core;
};

class Builder {
public:
    Builder() = default;

    // Services start, get window hooks and exit in the order they were added.
    Builder& service(Service service);
    Builder& setup(SetupHook hook);
    Builder& invoke_handler(InvokeHandler handler);
    Builder& core_commands(CoreCommandHandler handler);

    // Thread: UI. Creates the event loop and engine runtime, starts the
    // services. Fails with the error's description when any of that fails.
    Result<std::unique_ptr<Shell>> build(ShellContext context);
    Result<std::unique_ptr<Shell>> build(ShellContext context, std::unique_ptr<Platform> platform);

private:
    std::vector<Service> m_services;
    SetupHook m_setup;
    InvokeHandler m_invoke_handler;
    CoreCommandHandler m_core_commands;
};

}
