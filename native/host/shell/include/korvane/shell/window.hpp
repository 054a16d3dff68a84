#pragma once

// A window as services and the program see it. Sizes and positions are in
// physical pixels. Every method runs on the UI thread.

#include <korvane/result.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane::shell {

// The settings a window is created with; fields left unset keep the
// platform's defaults.
struct WindowSettings {
    std::string label { "main" };
    std::string url { "index.html" };
    std::string title;
    double width { 800 };
    double height { 600 };
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<double> x;
    std::optional<double> y;
    bool center { false };
    bool resizable { true };
    bool maximized { false };
    bool fullscreen { false };
    bool decorations { true };
    bool visible { true };
    bool focus { true };
    bool always_on_top { false };
    bool skip_taskbar { false };
    bool create { true };
    bool devtools { false };
    bool incognito { false };
};

struct Size {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    bool operator==(Size const&) const = default;
};

struct Position {
    std::int32_t x { 0 };
    std::int32_t y { 0 };
    bool operator==(Position const&) const = default;
};

struct Monitor {
    Position position;
    Size size;
    std::optional<std::string> name;
    double scale_factor { 1.0 };
};

enum class WindowEventKind { Moved, Resized, CloseRequested, Destroyed, Focused, Unfocused };

struct WindowEvent {
    WindowEventKind kind;
    Position position {}; // Moved: the new outer position
    Size size {};         // Resized: the new inner size
};

class Window {
public:
    virtual ~Window() = default;

    virtual std::string const& label() const = 0;
    virtual std::string title() const = 0;
    virtual double scale_factor() const = 0;
    virtual bool is_resizable() const = 0;
    // True where the window system reports a move or resize from inside the
    // call that asks for it (Win32 does, during SetWindowPos); false where the
    // report may come later from the event loop (GTK on X11).
    virtual bool reports_changes_synchronously() const { return false; }

    virtual Result<Size> inner_size() const = 0;
    virtual Result<Position> outer_position() const = 0;
    virtual Result<bool> is_maximized() const = 0;
    virtual Result<bool> is_minimized() const = 0;
    virtual Result<bool> is_visible() const = 0;
    virtual Result<bool> is_decorated() const = 0;
    virtual Result<bool> is_fullscreen() const = 0;
    virtual Result<bool> is_focused() const = 0;
    virtual Result<Size> outer_size() const = 0;
    virtual Result<Position> inner_position() const = 0;
    virtual Result<std::vector<Monitor>> available_monitors() const = 0;
    // The monitor the window is on, and the system's primary monitor.
    virtual std::optional<Monitor> current_monitor() const = 0;
    virtual std::optional<Monitor> primary_monitor() const = 0;

    virtual Result<void> set_size(Size size) = 0;
    virtual Result<void> set_position(Position position) = 0;
    virtual Result<void> set_decorations(bool decorated) = 0;
    virtual Result<void> set_fullscreen(bool fullscreen) = 0;
    virtual Result<void> maximize() = 0;
    virtual Result<void> unmaximize() = 0;
    virtual Result<void> unminimize() = 0;
    virtual Result<void> show() = 0;
    virtual Result<void> set_focus() = 0;
    // Asks the window to close as if the user had closed it.
    virtual Result<void> close() = 0;
    // Opens or closes the web engine's developer tools, when the window's
    // settings allow them.
    virtual Result<void> toggle_devtools() = 0;

    // The platform's own objects behind the window (GtkWindow*, WebKitWebView*
    // on Linux), for services that draw platform UI of their own; null where
    // there are none (tests).
    virtual void* native_window() const { return nullptr; }
    virtual void* native_web_view() const { return nullptr; }
};

}
