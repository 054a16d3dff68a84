#pragma once

// Answers for the shell's built-in services that the access table grants and
// that our shell can serve from what it knows about the application, its
// windows and its web views. The shell implements CoreServices; everything
// that turns those facts into the page's answers lives here, so it is tested
// without a window.

#include <korvane/invocation.hpp>
#include <korvane/result.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::commands {

struct PixelSize {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
};

struct PixelPosition {
    std::int32_t x { 0 };
    std::int32_t y { 0 };
};

struct MonitorFacts {
    std::optional<std::string> name;
    PixelPosition position;
    PixelSize size;
    double scale_factor { 1.0 };
};

enum class Theme { Light, Dark };

// One window as it stands at the moment of the call.
struct WindowFacts {
    std::string title;
    PixelSize inner_size;
    PixelSize outer_size;
    PixelPosition inner_position;
    PixelPosition outer_position;
    double scale_factor { 1.0 };
    bool maximized { false };
    bool minimized { false };
    bool fullscreen { false };
    bool visible { true };
    bool decorated { true };
    bool focused { false };
    bool resizable { true };
    bool maximizable { true };
    bool minimizable { true };
    bool closable { true };
    bool enabled { true };
    bool always_on_top { false };
    std::optional<Theme> theme;               // none: the system's choice is unknown
    std::optional<MonitorFacts> current_monitor;
};

struct WebviewFacts {
    std::string label;
    std::string window_label;
    PixelPosition position;
    PixelSize size;
};

struct AppFacts {
    std::string name;                      // "Korvane POS"
    std::string version;                   // "2.5.3"
    std::string identifier;
    std::string shell_version;             // the web-view shell's own version
    std::optional<std::string> bundle_type; // how the program was packaged, if known
};

// What the shell knows. Every method runs on the UI thread.
class CoreServices {
public:
    virtual ~CoreServices() = default;

    virtual AppFacts app_facts() const = 0;

    virtual std::vector<std::string> window_labels() const = 0;
    // An error when no window has that label.
    virtual Result<WindowFacts> window_facts(std::string_view label) const = 0;
    virtual std::vector<MonitorFacts> monitors() const = 0;
    virtual std::optional<MonitorFacts> primary_monitor() const = 0;
    virtual Result<void> toggle_maximize(std::string_view window_label) = 0;

    virtual std::vector<WebviewFacts> webviews() const = 0;
    virtual Result<void> toggle_devtools(std::string_view webview_label) = 0;
};

// Answers "plugin:<service>|<command>" for the granted commands of the
// services "app", "window" and "webview" that the shell can serve, and returns
// true. Returns false, leaving the call unanswered, for every other command;
// the shell then answers "Command <command> not found".
// Window and webview commands act on the window or web view named by the
// argument "label", else on the caller's own.
// Thread: UI.
bool answer_core_command(std::string_view service, std::string_view command, Invocation& invocation, CoreServices& services);

}
