/*
 * Keeps the whole state of a pretend desktop in one FakePlatformState, shared between the test and
 * the FakePlatform, so a test can arrange failures before the shell runs and inspect the outcome
 * afterwards. init stores the event receiver, which close_window needs, and create_window places
 * FakeWindows in the state's map. The windows log into the same call list as the platform, so the
 * order of calls across both can be checked. run_loop runs the test's script first and then drains
 * posted work until quit is set or a pass finds nothing to do.
 */
#pragma once

// A platform backend for tests: no display, no web engine. It records every
// call, can be told to fail, and plays the event loop by running a script and
// then the queued UI work until the shell asks it to quit.

#include <korvane/shell/shell.hpp>
#include <korvane/shell/ui_dispatch.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvane::shell::testing {

// Queries answer straight from the public fields and are neither logged nor made to fail;
// operations go through record. A test can therefore set any field directly to stage a situation
// without leaving a trace in the call list.
class FakeWindow final : public Window {
public:
    explicit FakeWindow(std::string label, std::vector<std::string>& calls) : m_label(std::move(label)), m_calls(calls) {}

    std::string const& label() const override { return m_label; }
    std::string title() const override { return window_title; }
    double scale_factor() const override { return scale; }
    bool is_resizable() const override { return resizable; }
    bool reports_changes_synchronously() const override { return synchronous_reports; }
    Result<bool> is_focused() const override { return focused; }
    // The frame adds 37 to the height only: an inner size of 1280 x 800 reports as 1280 x 837.
    // inner_position shifts y by the same amount, so a window at y = 100 has its content at y =
    // 137. Neither depends on decorated or fullscreen.
    Result<Size> outer_size() const override { return Size { size.width, size.height + 37 }; }
    Result<Position> inner_position() const override { return Position { position.x, position.y + 37 }; }
    // The first monitor serves as both the current and the primary one; clearing the list
    // simulates a system that reports none.
    std::optional<Monitor> current_monitor() const override { return monitors.empty() ? std::nullopt : std::optional(monitors.front()); }
    std::optional<Monitor> primary_monitor() const override { return current_monitor(); }
    Result<void> unmaximize() override { return record("unmaximize", [&] { maximized = false; }); }
    Result<void> toggle_devtools() override { return record("toggle_devtools", [] {}); }
    Result<Size> inner_size() const override { return size; }
    Result<Position> outer_position() const override { return position; }
    Result<bool> is_maximized() const override { return maximized; }
    Result<bool> is_minimized() const override { return minimized; }
    Result<bool> is_visible() const override { return visible; }
    Result<bool> is_decorated() const override { return decorated; }
    Result<bool> is_fullscreen() const override { return fullscreen; }
    Result<std::vector<Monitor>> available_monitors() const override { return monitors; }
    Result<void> set_size(Size value) override
    {
        // The new size is stored before on_change runs, so a handler that queries the window sees
        // the new value. When "set_size" is listed as failing, neither the change nor the event
        // happens. set_position works the same way.
        return record("set_size", [&] {
            size = value;
            if (on_change)
                on_change(WindowEvent { WindowEventKind::Resized, {}, value });
        });
    }
    Result<void> set_position(Position value) override
    {
        return record("set_position", [&] {
            position = value;
            if (on_change)
                on_change(WindowEvent { WindowEventKind::Moved, value, {} });
        });
    }
    Result<void> set_decorations(bool value) override { return record("set_decorations", [&] { decorated = value; }); }
    Result<void> set_fullscreen(bool value) override { return record("set_fullscreen", [&] { fullscreen = value; }); }
    Result<void> maximize() override { return record("maximize", [&] { maximized = true; }); }
    Result<void> unminimize() override { return record("unminimize", [&] { minimized = false; }); }
    Result<void> show() override { return record("show", [&] { visible = true; }); }
    // Only logged: the focused field keeps its value.
    Result<void> set_focus() override { return record("set_focus", [] {}); }
    // Only logged too. The window stays in the map and sends no events;
    // FakePlatformState::close_window plays the actual closing.
    Result<void> close() override { return record("close", [] {}); }

    std::string window_title { "Korvane POS" };
    double scale { 1.0 };
    bool resizable { true };
    bool focused { true };
    Size size { 1280, 800 };
    Position position {};
    bool maximized { false };
    bool minimized { false };
    bool visible { true };
    bool decorated { true };
    bool fullscreen { false };
    std::vector<Monitor> monitors { Monitor { {}, { 1920, 1080 }, "Virtual-1", 1.0 } };
    // Operations named here fail with "<name> failed".
    std::vector<std::string> failing;
    // Told of each move and resize from inside set_position and set_size, as
    // a window system that reports synchronously would.
    std::function<void(WindowEvent const&)> on_change;
    // Only the answer of reports_changes_synchronously. It does not switch on_change on or off, so
    // a test that wants both must set both.
    bool synchronous_reports { false };

private:
    template<typename Apply>
    Result<void> record(std::string const& name, Apply apply)
    {
        // Logged before the failure check, so a failed operation still shows up, for example as
        // "main.show" for a window labelled "main".
        m_calls.push_back(m_label + "." + name);
        // Names are matched without the label: "show" in failing makes show return "show failed"
        // and leaves the state untouched.
        for (auto const& failure : failing)
            if (failure == name)
                return make_error(name + " failed");
        apply();
        return {};
    }

    std::string m_label;
    std::vector<std::string>& m_calls;
};

struct FakePlatformState {
    std::vector<std::string> calls;
    std::optional<std::string> init_error;
    std::optional<std::string> window_error;
    // Owns the windows, keyed by label. Each window refers to calls, which is declared earlier and
    // so is destroyed after them.
    std::map<std::string, std::unique_ptr<FakeWindow>> windows;
    std::vector<std::string> start_urls;
    std::vector<std::string> page_scripts;
    // Null until init succeeds, so close_window must not be called before that.
    PlatformEvents* events { nullptr };
    // Runs when the loop starts; may post work, send events or call quit.
    std::function<void(FakePlatformState&)> on_loop;
    bool quit { false };

    // What a user closing the window makes the platform report.
    void close_window(std::string const& label)
    {
        // Both events go out while the window is still in the map, so handlers can still use its
        // pointer. The erase then frees it, and pointers handed out by create_window become
        // invalid.
        events->window_event(label, WindowEvent { WindowEventKind::CloseRequested });
        events->window_event(label, WindowEvent { WindowEventKind::Destroyed });
        windows.erase(label);
    }
};

class FakePlatform final : public Platform {
public:
    explicit FakePlatform(std::shared_ptr<FakePlatformState> state) : m_state(std::move(state)) {}

    Result<void> init(ShellContext const&, PlatformEvents& events) override
    {
        m_state->calls.push_back("init");
        // A simulated failure returns before the event receiver is stored, leaving events null.
        if (m_state->init_error)
            return make_error(*m_state->init_error);
        m_state->events = &events;
        // Posted work waits in the queue; run_loop drains it.
        set_ui_poster(nullptr);
        return {};
    }

    Result<Window*> create_window(WindowSettings const& settings, std::string const& start_url,
        std::vector<std::string> const& page_scripts) override
    {
        m_state->calls.push_back("create_window " + settings.label);
        if (m_state->window_error)
            return make_error(*m_state->window_error);
        // Start addresses pile up, one for each window created, whereas page_scripts holds just
        // those of the latest window.
        m_state->start_urls.push_back(start_url);
        m_state->page_scripts = page_scripts;
        auto window = std::make_unique<FakeWindow>(settings.label, m_state->calls);
        // The raw pointer is taken before the move, which leaves the unique_ptr empty. Reusing a
        // label destroys the earlier window with that label.
        auto* raw = window.get();
        m_state->windows[settings.label] = std::move(window);
        return static_cast<Window*>(raw);
    }

    void run_loop() override
    {
        m_state->calls.push_back("run_loop");
        if (m_state->on_loop)
            m_state->on_loop(*m_state);
        // quit is tested first, so work still queued when on_loop has already quit does not run. A
        // pass that returns 0 also ends the loop, so a test that never quits finishes instead of
        // hanging.
        while (!m_state->quit && drain_ui_queue() > 0) {
        }
    }

    void quit_loop() override
    {
        m_state->calls.push_back("quit_loop");
        // Just a flag that run_loop reads between passes; it does not interrupt a drain in
        // progress. Nothing here resets it, so a later run_loop on the same state would drain
        // nothing.
        m_state->quit = true;
    }

    void restart_process() override { m_state->calls.push_back("restart_process"); }

private:
    std::shared_ptr<FakePlatformState> m_state;
};

}
