// What the shell knows about the application, its windows and web views, in
// the form the answers of the built-in services are built from.

#include <korvane/app/app.hpp>
#include <korvane/commands/core_services.hpp>

namespace korvane::app {

namespace {

commands::PixelSize pixels(shell::Size size) { return { size.width, size.height }; }
commands::PixelPosition pixels(shell::Position position) { return { position.x, position.y }; }

// An empty optional passes straight through, so a caller can hand over a monitor query's answer
// without testing it first.
std::optional<commands::MonitorFacts> facts(std::optional<shell::Monitor> const& monitor)
{
    if (!monitor)
        return std::nullopt;
    return commands::MonitorFacts { monitor->name, pixels(monitor->position), pixels(monitor->size), monitor->scale_factor };
}

// Translates the shell's view of the application into the plain facts the built-in commands answer
// with. Windows are looked up by label on each call and no window pointer is kept between calls,
// so an unknown label becomes an error or an empty answer instead of a stale pointer.
class ShellCoreServices final : public commands::CoreServices {
public:
    explicit ShellCoreServices(shell::App& app) : m_app(app) {}

    commands::AppFacts app_facts() const override
    {
        auto const& identity = m_app.identity();
        return { identity.product_name, identity.version, identity.identifier, shell::shell_version, std::nullopt };
    }

    std::vector<std::string> window_labels() const override { return m_app.window_labels(); }

    Result<commands::WindowFacts> window_facts(std::string_view label) const override
    {
        auto* window = m_app.window(label);
        if (!window)
            return make_error("window not found: " + std::string(label));
        commands::WindowFacts result;
        result.title = window->title();
        result.scale_factor = window->scale_factor();
        result.resizable = window->is_resizable();
        // The first failing query answers the call with its error.
        auto inner_size = window->inner_size();
        auto outer_size = window->outer_size();
        auto inner_position = window->inner_position();
        auto outer_position = window->outer_position();
        auto maximized = window->is_maximized();
        auto minimized = window->is_minimized();
        auto fullscreen = window->is_fullscreen();
        auto visible = window->is_visible();
        auto decorated = window->is_decorated();
        auto focused = window->is_focused();
        // All ten queries have already run here; these loops only pick which error to report.
        // Sizes and positions have different result types, so they are compared through pointers
        // to their errors, while the six flags share one type and get their own loop. If the outer
        // size and the focus query both fail, the caller sees the outer size's error.
        for (auto const* error : { inner_size ? nullptr : &inner_size.error(), outer_size ? nullptr : &outer_size.error(),
                 inner_position ? nullptr : &inner_position.error(), outer_position ? nullptr : &outer_position.error() })
            if (error)
                return make_error(*error);
        for (auto const* flag : { &maximized, &minimized, &fullscreen, &visible, &decorated, &focused })
            if (!*flag)
                return make_error(flag->error());
        // Dereferencing is valid from here on only because the loops above returned on any
        // failure. A new query must be added to one of them before its value is read.
        result.inner_size = pixels(*inner_size);
        result.outer_size = pixels(*outer_size);
        result.inner_position = pixels(*inner_position);
        result.outer_position = pixels(*outer_position);
        result.maximized = *maximized;
        result.minimized = *minimized;
        result.fullscreen = *fullscreen;
        result.visible = *visible;
        result.decorated = *decorated;
        result.focused = *focused;
        // Having no current monitor is not an error: the field just stays empty.
        result.current_monitor = facts(window->current_monitor());
        return result;
    }

    std::vector<commands::MonitorFacts> monitors() const override
    {
        std::vector<commands::MonitorFacts> result;
        // With no window, or when the monitor query fails, the list comes back empty and no error
        // is reported.
        if (auto* window = any_window()) {
            if (auto monitors = window->available_monitors())
                for (auto const& monitor : *monitors)
                    result.push_back(*facts(monitor));
        }
        return result;
    }

    std::optional<commands::MonitorFacts> primary_monitor() const override
    {
        auto* window = any_window();
        return window ? facts(window->primary_monitor()) : std::nullopt;
    }

    Result<void> toggle_maximize(std::string_view window_label) override
    {
        auto* window = m_app.window(window_label);
        if (!window)
            return make_error("window not found: " + std::string(window_label));
        // The state is read first because it selects the request: true leads to unmaximize, false
        // to maximize. If it can't be read, the window is left alone.
        auto maximized = window->is_maximized();
        if (!maximized)
            return make_error(maximized.error());
        return *maximized ? window->unmaximize() : window->maximize();
    }

    // Each window has exactly one web view, labelled like its window.
    std::vector<commands::WebviewFacts> webviews() const override
    {
        std::vector<commands::WebviewFacts> result;
        for (auto const& label : m_app.window_labels()) {
            auto* window = m_app.window(label);
            auto size = window->inner_size();
            // Unlike in window_facts, a failed size query does not fail the answer; that entry
            // carries a default size.
            result.push_back({ label, label, {}, size ? pixels(*size) : commands::PixelSize {} });
        }
        return result;
    }

    Result<void> toggle_devtools(std::string_view webview_label) override
    {
        // The web view's label doubles as its window's label, so the window lookup finds it.
        auto* window = m_app.window(webview_label);
        if (!window)
            return make_error("webview not found: " + std::string(webview_label));
        return window->toggle_devtools();
    }

private:
    // Monitors are asked for through a window, and the first label serves. Callers must handle
    // null, which is the result when there are no windows.
    shell::Window* any_window() const
    {
        auto labels = m_app.window_labels();
        return labels.empty() ? nullptr : m_app.window(labels.front());
    }

    // Not owned: the application must outlive this object.
    shell::App& m_app;
};

}

bool answer_builtin_command(shell::App& app, std::string_view service, std::string_view command, Invocation& invocation)
{
    // Built afresh for each call and gone when it returns, so it carries no state from one command
    // to the next.
    ShellCoreServices services(app);
    return commands::answer_core_command(service, command, invocation, services);
}

}
