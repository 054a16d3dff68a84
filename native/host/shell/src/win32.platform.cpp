// The Windows backend of the shell: one Win32 window per configured window,
// filled by the web engine's view; the thread's message loop; work for the UI
// thread posted as messages to a message-only window, so it also runs while a
// modal dialog pumps the loop.

#include <korvane/win32_text.hpp>
#include <korvane/shell/ui_dispatch.hpp>
#include <korvane/shell/win32_platform.hpp>

#include <windows.h>
#include <shellscalingapi.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

namespace korvane::shell {

namespace {

using korvane::win32::widen;
using korvane::win32::narrow;

constexpr wchar_t const* window_class_name = L"KorvanePosWindow";
constexpr wchar_t const* dispatch_class_name = L"KorvanePosUiDispatch";
// Private to the dispatch window. dispatch_procedure() and drop_queued_work() both take a message
// of this number to carry an owned UiTask pointer in its lparam, so nothing else may be posted
// there under it.
constexpr UINT run_task_message = WM_APP + 1;

// Reads the calling thread's last error, so it must come straight after the call that failed,
// before another Windows call can replace the value.
std::string last_error_text(char const* what)
{
    return std::string(what) + " failed (os error " + std::to_string(GetLastError()) + ")";
}

// A full buffer means the path was cut off, so the buffer doubles and the call is repeated: 260
// characters, then 520, and so on. An empty path means that Windows gave no answer;
// restart_process() checks for it.
std::filesystem::path executable_path()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        auto const length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path);
        }
        path.resize(path.size() * 2);
    }
}

// The command line after the program path, exactly as this process got it.
std::wstring arguments_after_program()
{
    // Takes the text unparsed, so the quoting of the arguments survives: "C:\a b\pos.exe" --x "1
    // 2" yields --x "1 2". An opening quote without a partner makes the whole line the program,
    // and the result is empty.
    std::wstring_view line = GetCommandLineW();
    std::size_t at = 0;
    if (!line.empty() && line.front() == L'"') {
        auto close = line.find(L'"', 1);
        at = close == std::wstring_view::npos ? line.size() : close + 1;
    } else {
        while (at < line.size() && line[at] != L' ' && line[at] != L'\t')
            ++at;
    }
    while (at < line.size() && (line[at] == L' ' || line[at] == L'\t'))
        ++at;
    return std::wstring(line.substr(at));
}

// WS_VISIBLE is left out: create_window() shows the window itself once the view is in place, and
// set_decorations() has to carry the bit over. Without decorations the resizable setting makes no
// difference.
DWORD window_style(WindowSettings const& settings)
{
    if (!settings.decorations)
        return WS_POPUP | WS_CLIPCHILDREN;
    DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    if (!settings.resizable)
        style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    return style;
}

// The program declares itself aware of each monitor's scale (its manifest),
// so Windows reports physical pixels and leaves the scaling to the program:
// sizes in the settings are logical pixels at 96 dots per inch.
constexpr UINT default_dpi = USER_DEFAULT_SCREEN_DPI;

// 96 dpi gives 1.0 and 144 gives 1.5. A dpi of 0, which stands for no answer, counts as unscaled.
double scale_of(UINT dpi) { return dpi > 0 ? static_cast<double>(dpi) / default_dpi : 1.0; }

// Rounds to the nearest pixel, halves away from zero: 333 logical pixels at 144 dpi are 499.5 and
// become 500.
LONG scaled(double logical, UINT dpi) { return static_cast<LONG>(std::lround(logical * scale_of(dpi))); }

// Falls back to the system's dpi when the monitor gives none, so callers get a usable scale.
UINT monitor_dpi(HMONITOR handle)
{
    UINT x = 0;
    UINT y = 0;
    if (FAILED(GetDpiForMonitor(handle, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0)
        return GetDpiForSystem();
    return x;
}

// Describes the full monitor area in physical pixels, taskbar included, which set_fullscreen()
// relies on to cover the screen. A monitor to the left of the primary one has a negative x.
Monitor describe(HMONITOR handle)
{
    MONITORINFOEXW info {};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(handle, &info);
    auto const& area = info.rcMonitor;
    Monitor monitor { Position { area.left, area.top },
        Size { static_cast<std::uint32_t>(area.right - area.left), static_cast<std::uint32_t>(area.bottom - area.top) },
        narrow(info.szDevice), scale_of(monitor_dpi(handle)) };
    return monitor;
}

class Win32Platform;

// One top-level window, owned by Win32Platform's map. Most answers are read from Windows at the
// time of the call, so changes made by the user need no bookkeeping; only the full-screen state is
// remembered here. The settings stay as they were at creation.
class Win32Window final : public Window {
public:
    Win32Window(Win32Platform& platform, WindowSettings settings) : m_platform(platform), m_settings(std::move(settings)) {}
    Win32Window(Win32Window const&) = delete;
    Win32Window& operator=(Win32Window const&) = delete;

    std::string const& label() const override { return m_settings.label; }
    WindowSettings const& settings() const { return m_settings; }
    void* native_window() const override { return m_window; }
    void* native_web_view() const override { return m_view ? m_view->native() : nullptr; }

    std::string title() const override
    {
        auto const length = GetWindowTextLengthW(m_window);
        // One extra character for the terminating null that GetWindowTextW writes. The second
        // resize cuts the text to the count really copied, which can be smaller than the length
        // announced.
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        text.resize(static_cast<std::size_t>(GetWindowTextW(m_window, text.data(), length + 1)));
        return narrow(text);
    }

    double scale_factor() const override { return scale_of(GetDpiForWindow(m_window)); }

    // Follows the live style, so it is false while full screen, when set_fullscreen() has taken
    // the sizing border away.
    bool is_resizable() const override { return (GetWindowLongPtrW(m_window, GWL_STYLE) & WS_THICKFRAME) != 0; }
    // WM_MOVE and WM_SIZE arrive while SetWindowPos and ShowWindow run.
    bool reports_changes_synchronously() const override { return true; }

    Result<Size> inner_size() const override
    {
        RECT area {};
        if (!GetClientRect(m_window, &area))
            return make_error(last_error_text("GetClientRect"));
        return Size { static_cast<std::uint32_t>(area.right - area.left), static_cast<std::uint32_t>(area.bottom - area.top) };
    }

    Result<Size> outer_size() const override
    {
        RECT area {};
        if (!GetWindowRect(m_window, &area))
            return make_error(last_error_text("GetWindowRect"));
        return Size { static_cast<std::uint32_t>(area.right - area.left), static_cast<std::uint32_t>(area.bottom - area.top) };
    }

    Result<Position> outer_position() const override
    {
        RECT area {};
        if (!GetWindowRect(m_window, &area))
            return make_error(last_error_text("GetWindowRect"));
        return Position { area.left, area.top };
    }

    Result<Position> inner_position() const override
    {
        POINT origin { 0, 0 };
        if (!ClientToScreen(m_window, &origin))
            return make_error(last_error_text("ClientToScreen"));
        return Position { origin.x, origin.y };
    }

    Result<bool> is_maximized() const override { return IsZoomed(m_window) != FALSE; }
    Result<bool> is_minimized() const override { return IsIconic(m_window) != FALSE; }
    Result<bool> is_visible() const override { return IsWindowVisible(m_window) != FALSE; }
    // WS_CAPTION consists of two bits, one of which is WS_BORDER. Comparing with the whole value
    // keeps a window with just a border from counting as decorated.
    Result<bool> is_decorated() const override { return (GetWindowLongPtrW(m_window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION; }
    Result<bool> is_fullscreen() const override { return m_fullscreen.has_value(); }
    Result<bool> is_focused() const override { return GetForegroundWindow() == m_window; }

    Result<std::vector<Monitor>> available_monitors() const override
    {
        std::vector<Monitor> monitors;
        // The callback must be a plain function pointer and so cannot capture; the vector travels
        // through the LPARAM. Returning TRUE goes on to the next monitor.
        EnumDisplayMonitors(
            nullptr, nullptr,
            [](HMONITOR handle, HDC, LPRECT, LPARAM data) -> BOOL {
                reinterpret_cast<std::vector<Monitor>*>(data)->push_back(describe(handle));
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&monitors));
        return monitors;
    }

    std::optional<Monitor> current_monitor() const override
    {
        return describe(MonitorFromWindow(m_window, MONITOR_DEFAULTTONEAREST));
    }

    std::optional<Monitor> primary_monitor() const override
    {
        return describe(MonitorFromPoint(POINT { 0, 0 }, MONITOR_DEFAULTTOPRIMARY));
    }

    Result<void> set_size(Size size) override
    {
        // The size is the client area in physical pixels and is not scaled, unlike the sizes in
        // the settings. The frame for the current style and dpi is added, since SetWindowPos takes
        // outer sizes.
        RECT area { 0, 0, static_cast<LONG>(size.width), static_cast<LONG>(size.height) };
        auto const style = static_cast<DWORD>(GetWindowLongPtrW(m_window, GWL_STYLE));
        auto const extended = static_cast<DWORD>(GetWindowLongPtrW(m_window, GWL_EXSTYLE));
        AdjustWindowRectExForDpi(&area, style, FALSE, extended, GetDpiForWindow(m_window));
        if (!SetWindowPos(m_window, nullptr, 0, 0, area.right - area.left, area.bottom - area.top,
                SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
            return make_error(last_error_text("SetWindowPos"));
        return {};
    }

    Result<void> set_position(Position position) override
    {
        if (!SetWindowPos(m_window, nullptr, position.x, position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
            return make_error(last_error_text("SetWindowPos"));
        return {};
    }

    Result<void> set_decorations(bool decorated) override
    {
        auto style = static_cast<DWORD>(GetWindowLongPtrW(m_window, GWL_STYLE));
        auto const visible = style & WS_VISIBLE;
        // Works on a copy, so m_settings keeps the configured value.
        auto settings = m_settings;
        settings.decorations = decorated;
        // window_style() knows nothing of the window's present state. Without the carried bits, a
        // visible or maximised window would lose those flags from its style.
        style = window_style(settings) | visible | (style & (WS_MAXIMIZE | WS_MINIMIZE));
        SetWindowLongPtrW(m_window, GWL_STYLE, static_cast<LONG_PTR>(style));
        // Windows caches the frame; SWP_FRAMECHANGED makes it apply the new style, while the other
        // flags leave place, size and order alone.
        SetWindowPos(m_window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        return {};
    }

    Result<void> set_fullscreen(bool fullscreen) override
    {
        // Nothing to do when the state already matches. Entering twice would save the full-screen
        // style and placement over the ones to go back to.
        if (fullscreen == m_fullscreen.has_value())
            return {};
        if (fullscreen) {
            WINDOWPLACEMENT placement {};
            placement.length = sizeof(placement);
            GetWindowPlacement(m_window, &placement);
            // Saved before the style changes, and set before SetWindowPos, whose WM_SIZE arrives
            // during the call: handlers of that event already see is_fullscreen() as true.
            m_fullscreen = Saved { GetWindowLongPtrW(m_window, GWL_STYLE), placement };
            auto const monitor = describe(MonitorFromWindow(m_window, MONITOR_DEFAULTTONEAREST));
            SetWindowLongPtrW(m_window, GWL_STYLE, (m_fullscreen->style & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW)) | WS_POPUP);
            SetWindowPos(m_window, HWND_TOP, monitor.position.x, monitor.position.y, static_cast<int>(monitor.size.width),
                static_cast<int>(monitor.size.height), SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
        } else {
            // The old style goes back first, so the placement is restored on a window that has its
            // frame again; the last call makes Windows recalculate that frame.
            SetWindowLongPtrW(m_window, GWL_STYLE, m_fullscreen->style);
            SetWindowPlacement(m_window, &m_fullscreen->placement);
            SetWindowPos(m_window, nullptr, 0, 0, 0, 0,
                SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
            // Cleared last, because the calls above still read the saved values. Events raised by
            // them still see the window as full screen.
            m_fullscreen.reset();
        }
        return {};
    }

    Result<void> maximize() override
    {
        ShowWindow(m_window, SW_MAXIMIZE);
        return {};
    }

    Result<void> unmaximize() override
    {
        // SW_RESTORE also brings back a minimised window, so it is sent just to a maximised one.
        if (IsZoomed(m_window))
            ShowWindow(m_window, SW_RESTORE);
        return {};
    }

    Result<void> unminimize() override
    {
        // The same in reverse: without the test, a window that is maximised and not minimised
        // would be shrunk to its normal size.
        if (IsIconic(m_window))
            ShowWindow(m_window, SW_RESTORE);
        return {};
    }

    Result<void> show() override
    {
        ShowWindow(m_window, SW_SHOW);
        return {};
    }

    Result<void> set_focus() override
    {
        // A hidden or minimised window is left as it is, and this counts as success.
        if (!IsWindowVisible(m_window) || IsIconic(m_window))
            return {};
        SetForegroundWindow(m_window);
        SetFocus(m_window);
        return {};
    }

    Result<void> close() override
    {
        // Posted, not sent: WM_CLOSE destroys the window and this object with it, which must not
        // happen inside the caller's use of it. Success means the request is queued, not that the
        // window is gone.
        if (!PostMessageW(m_window, WM_CLOSE, 0, 0))
            return make_error(last_error_text("PostMessageW"));
        return {};
    }

    Result<void> toggle_devtools() override { return make_error("the developer tools are not available in this build"); }

    // Set by window_procedure() at WM_NCCREATE, before CreateWindowExW has returned.
    HWND m_window { nullptr };
    // Null until create_window() has made the view, though messages arrive before that, and null
    // again once WM_DESTROY has released it.
    std::unique_ptr<WebView> m_view;

private:
    struct Saved {
        LONG_PTR style;
        WINDOWPLACEMENT placement;
    };

    friend class Win32Platform;

    Win32Platform& m_platform;
    WindowSettings m_settings;
    // Holds a value exactly while the window is full screen, and so serves as the flag as well as
    // the way back.
    std::optional<Saved> m_fullscreen;
};

// Owns the windows, the dispatch window and the engine. init() must run on the thread that later
// runs the loop: set_ui_poster() records the calling thread as the UI thread, and the windows made
// here belong to the thread that creates them.
class Win32Platform final : public Platform {
public:
    explicit Win32Platform(std::unique_ptr<WebEngine> engine) : m_engine(std::move(engine)) {}

    ~Win32Platform() override
    {
        // A newer platform may have installed its poster since. Work posted
        // from now on has no loop to run it: it is dropped, as is the work
        // still queued, so whoever waits for it learns that at once rather
        // than waiting for ever.
        end_loop();
        // With the pointer cleared, window_procedure() passes the remaining messages to the
        // default handling. No event reaches the shell, and WM_DESTROY does not take entries out
        // of the map during this loop.
        for (auto& [handle, window] : m_windows) {
            SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
            DestroyWindow(handle);
        }
        m_windows.clear();
        // Kept until here because end_loop() needs it to find the queued tasks.
        if (m_dispatch_window)
            DestroyWindow(m_dispatch_window);
        // The classes go with the platform, and then the icon made for them.
        if (m_window_class_registered)
            UnregisterClassW(window_class_name, m_instance);
        if (m_created_icon)
            DestroyIcon(m_created_icon);
    }

    Result<void> init(ShellContext const& context, PlatformEvents& events) override
    {
        // Both are kept as pointers, so context and events must outlive the platform.
        m_context = &context;
        m_events = &events;
        m_instance = GetModuleHandleW(nullptr);

        // The engine's environment first: a fixed runtime replaces whatever
        // the user's environment names; otherwise the user's value stays.
        if (auto folder = fixed_runtime_folder(context.fixed_web_engine_runtime, executable_path().parent_path()))
            SetEnvironmentVariableW(widen(fixed_runtime_variable).c_str(), folder->wstring().c_str());

        WNDCLASSEXW dispatch_class {};
        dispatch_class.cbSize = sizeof(dispatch_class);
        dispatch_class.lpfnWndProc = &Win32Platform::dispatch_procedure;
        dispatch_class.hInstance = m_instance;
        dispatch_class.lpszClassName = dispatch_class_name;
        // The result is not tested, since creating the window below fails if the class is missing.
        // The class may also be there from an earlier platform, and the procedure is static, so it
        // serves this one too.
        RegisterClassExW(&dispatch_class);
        m_dispatch_window = CreateWindowExW(0, dispatch_class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, m_instance, nullptr);
        if (!m_dispatch_window)
            return make_error(last_error_text("creating the event loop's message window"));

        WNDCLASSEXW window_class {};
        window_class.cbSize = sizeof(window_class);
        window_class.style = CS_HREDRAW | CS_VREDRAW;
        window_class.lpfnWndProc = &Win32Platform::window_procedure;
        window_class.hInstance = m_instance;
        window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        window_class.lpszClassName = window_class_name;
        // The program file's own icon (resource 1), else the context's.
        window_class.hIcon = LoadIconW(m_instance, MAKEINTRESOURCEW(1));
        if (!window_class.hIcon)
            window_class.hIcon = m_created_icon = icon_from(context.default_icon);
        window_class.hIconSm = window_class.hIcon;
        // Stays false when the class already existed, so the destructor leaves it to the platform
        // that registered it. That case is accepted; any other failure ends init().
        m_window_class_registered = RegisterClassExW(&window_class) != 0;
        if (!m_window_class_registered && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return make_error(last_error_text("RegisterClassExW"));

        auto* target = m_dispatch_window;
        // Taken over before the poster is replaced, so an older platform that is destroyed later
        // finds itself displaced and does not end this one's loop. set_ui_poster() then hands over
        // the tasks that were waiting for a poster.
        s_posting = this;
        set_ui_poster([target](UiTask task) {
            // The task moves to the heap because a message carries just a pointer. Once posted,
            // the message owns it, and dispatch_procedure() or drop_queued_work() deletes it; if
            // posting fails, it is deleted here.
            auto* parcel = new UiTask(std::move(task));
            if (!PostMessageW(target, run_task_message, 0, reinterpret_cast<LPARAM>(parcel)))
                delete parcel;
        });

        // Asked once here; a window's view is only made when there is one.
        m_runtime_version = m_engine ? m_engine->available_runtime_version() : std::nullopt;
        return {};
    }

    Result<Window*> create_window(WindowSettings const& settings, std::string const& start_url,
        std::vector<std::string> const& page_scripts) override
    {
        if (!m_runtime_version) {
            show_missing_runtime_dialog();
            // Shell::run() calls report_start_failure() after a failed create_window(); the flag
            // spares the user a second dialog.
            m_start_failure_said = true;
            return make_error("could not find the WebView2 Runtime");
        }

        auto window = std::make_unique<Win32Window>(*this, settings);
        auto const style = window_style(settings);
        DWORD extended = 0;
        if (settings.always_on_top)
            extended |= WS_EX_TOPMOST;
        if (settings.skip_taskbar)
            extended |= WS_EX_TOOLWINDOW;
        int x = CW_USEDEFAULT;
        int y = CW_USEDEFAULT;
        // A position counts only when both coordinates are given; with one of them missing,
        // Windows places the window.
        if (settings.x && settings.y) {
            x = static_cast<int>(*settings.x);
            y = static_cast<int>(*settings.y);
        }
        // The logical size at the scale of the monitor the window opens on
        // (the primary one when the system places it).
        auto const dpi = monitor_dpi(MonitorFromPoint(
            POINT { x == CW_USEDEFAULT ? 0 : x, y == CW_USEDEFAULT ? 0 : y }, MONITOR_DEFAULTTOPRIMARY));
        // 800 by 600 at 144 dpi becomes a client area of 1200 by 900, and the frame is added
        // around it.
        RECT area { 0, 0, scaled(settings.width, dpi), scaled(settings.height, dpi) };
        AdjustWindowRectExForDpi(&area, style, FALSE, extended, dpi);
        auto const outer_width = area.right - area.left;
        auto const outer_height = area.bottom - area.top;
        if (settings.center) {
            // Replaces any position from the settings. The work area leaves out the taskbar: 1920
            // wide with a window of 1220 gives an offset of 350. For a window larger than the area
            // the offset is 0, so its top left corner stays in view.
            RECT work {};
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
            x = work.left + std::max(0L, (work.right - work.left - outer_width) / 2);
            y = work.top + std::max(0L, (work.bottom - work.top - outer_height) / 2);
        }

        // Goes to window_procedure() as the creation parameter, since messages arrive while
        // CreateWindowExW runs and the map has no entry yet.
        auto* raw = window.get();
        auto* handle = CreateWindowExW(extended, window_class_name, widen(settings.title).c_str(), style, x, y, outer_width,
            outer_height, nullptr, nullptr, m_instance, raw);
        if (!handle)
            return make_error("could not create the window " + settings.label + ": " + last_error_text("CreateWindowExW"));
        m_windows.emplace(handle, std::move(window));

        auto view = m_engine->create_view(handle, settings, start_url, page_scripts, *m_events);
        if (!view) {
            // The pointer is cleared first, so WM_DESTROY raises no event for a window the shell
            // was never given and leaves the map entry alone. The object is erased once the native
            // window is gone.
            SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
            DestroyWindow(handle);
            m_windows.erase(handle);
            return make_error(view.error());
        }
        raw->m_view = std::move(view.value());
        // A WM_SIZE sent during CreateWindowExW found no view to resize, so the first bounds are
        // set by hand.
        RECT client {};
        GetClientRect(handle, &client);
        raw->m_view->set_bounds(client.right - client.left, client.bottom - client.top);

        // Before the window is shown, so it first appears at its full-screen size.
        if (settings.fullscreen)
            (void)raw->set_fullscreen(true);
        if (settings.visible) {
            // Maximised wins over the focus setting; that setting decides whether a window of
            // normal size takes the activation.
            ShowWindow(handle, settings.maximized ? SW_SHOWMAXIMIZED : (settings.focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE));
            UpdateWindow(handle);
        } else if (settings.maximized) {
            // Maximised but hidden: shown maximised when shown later.
            WINDOWPLACEMENT placement {};
            placement.length = sizeof(placement);
            GetWindowPlacement(handle, &placement);
            placement.showCmd = SW_HIDE;
            placement.flags |= WPF_RESTORETOMAXIMIZED;
            SetWindowPlacement(handle, &placement);
        }
        return static_cast<Window*>(raw);
    }

    void report_start_failure(std::string const& reason) override
    {
        // A windowed program has no console to say why it ends; the missing
        // runtime was said in its own dialog already.
        if (!m_start_failure_said)
            show_error_dialog(reason);
        m_start_failure_said = true;
    }

    void run_loop() override
    {
        if (m_quit_requested)
            return;
        // Until the WM_QUIT of quit_loop(), which must be taken off the queue
        // here so that a later loop on this thread does not end at once.
        MSG message {};
        // GetMessageW returns 0 for WM_QUIT and -1 on an error; the comparison with 0 ends the
        // loop in both cases. The null window lets it serve all windows of this thread, the
        // dispatch window included.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // What reached the queue before the end and is still there never runs.
        drop_queued_work();
    }

    void quit_loop() override
    {
        m_quit_requested = true;
        // Work is shut off and dropped before the quit message is posted, so tasks still in the
        // queue do not run on the way out. PostQuitMessage speaks to the calling thread's queue,
        // so this must run on the UI thread.
        end_loop();
        PostQuitMessage(0);
    }

    void restart_process() override
    {
        auto const program = executable_path();
        if (program.empty())
            return;
        // Quoted because the path may contain spaces. CreateProcessW may write into the command
        // line, hence a string of its own passed through data().
        std::wstring command_line = L"\"" + program.wstring() + L"\"";
        if (auto arguments = arguments_after_program(); !arguments.empty())
            command_line += L" " + arguments;
        STARTUPINFOW startup {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process {};
        if (CreateProcessW(program.wstring().c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                &startup, &process)) {
            // Closing the handles does not end the new process. If it could not be started,
            // nothing is reported and this process still ends.
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }

private:
    static HICON icon_from(std::optional<WindowIcon> const& icon)
    {
        // The data must hold exactly four bytes per pixel, 4096 for 32 by 32, as CreateIcon is
        // given no buffer length and would read past a shorter one. Widening to size_t comes
        // first, so the product is not formed in a narrower type.
        if (!icon || icon->width == 0 || icon->height == 0
            || icon->rgba.size() != std::size_t { icon->width } * icon->height * 4)
            return nullptr;
        // Windows wants BGRA, premultiplied or not; the mask is unused with alpha.
        std::vector<std::uint8_t> bgra(icon->rgba.size());
        // Swaps red and blue and keeps green and alpha: 10, 20, 30, 255 becomes 30, 20, 10, 255.
        for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) {
            bgra[i] = icon->rgba[i + 2];
            bgra[i + 1] = icon->rgba[i + 1];
            bgra[i + 2] = icon->rgba[i];
            bgra[i + 3] = icon->rgba[i + 3];
        }
        // One bit per pixel, each row padded to 16 bits: a width of 16 takes 2 bytes a row, and 17
        // takes 4.
        std::vector<std::uint8_t> mask(std::size_t { (icon->width + 15) / 16 * 2 } * icon->height, 0);
        return CreateIcon(GetModuleHandleW(nullptr), static_cast<int>(icon->width), static_cast<int>(icon->height), 1, 32,
            mask.data(), bgra.data());
    }

    static LRESULT CALLBACK dispatch_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        if (message == run_task_message) {
            // Takes back the pointer the poster released into the message, so the task is freed on
            // every way out, an exception included.
            std::unique_ptr<UiTask> task(reinterpret_cast<UiTask*>(lparam));
            if (task && *task)
                run_ui_task(std::move(*task));
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    static LRESULT CALLBACK window_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam)
    {
        // The first message to carry the creation parameter. It ties handle and object together,
        // and later messages find the object through the window's user data.
        if (message == WM_NCCREATE) {
            auto const* create = reinterpret_cast<CREATESTRUCTW const*>(lparam);
            auto* window = static_cast<Win32Window*>(create->lpCreateParams);
            window->m_window = handle;
            SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
            return DefWindowProcW(handle, message, wparam, lparam);
        }
        auto* window = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
        // Also reached by WM_GETMINMAXINFO, which Windows sends before WM_NCCREATE, and by
        // whatever follows WM_DESTROY.
        if (!window)
            return DefWindowProcW(handle, message, wparam, lparam);
        auto& self = platform_of(*window);
        // A copy, because handling WM_CLOSE or WM_DESTROY frees the window whose label this is.
        auto const label = window->label();

        switch (message) {
        case WM_GETMINMAXINFO: {
            auto& limits = *reinterpret_cast<MINMAXINFO*>(lparam);
            auto const& settings = window->settings();
            auto const style = static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE));
            auto const extended = static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_EXSTYLE));
            // The limits are logical sizes of the client area; Windows wants
            // the outer size in physical pixels.
            auto const dpi = GetDpiForWindow(handle);
            auto outer = [&](double width, double height) {
                RECT area { 0, 0, scaled(width, dpi), scaled(height, dpi) };
                AdjustWindowRectExForDpi(&area, style, FALSE, extended, dpi);
                return POINT { area.right - area.left, area.bottom - area.top };
            };
            // Only limits that were set are written. With a min_width of 800 at 120 dpi the client
            // width is 1000 plus the frame; the missing height goes in as 0, and its result is not
            // used.
            if (settings.min_width || settings.min_height) {
                auto const size = outer(settings.min_width.value_or(0), settings.min_height.value_or(0));
                if (settings.min_width)
                    limits.ptMinTrackSize.x = size.x;
                if (settings.min_height)
                    limits.ptMinTrackSize.y = size.y;
            }
            if (settings.max_width || settings.max_height) {
                auto const size = outer(settings.max_width.value_or(0), settings.max_height.value_or(0));
                if (settings.max_width)
                    limits.ptMaxTrackSize.x = size.x;
                if (settings.max_height)
                    limits.ptMaxTrackSize.y = size.y;
            }
            return 0;
        }
        case WM_MOVE: {
            if (auto position = window->outer_position(); position)
                self.m_events->window_event(label, WindowEvent { WindowEventKind::Moved, *position, {} });
            return 0;
        }
        case WM_SIZE: {
            auto const width = LOWORD(lparam);
            auto const height = HIWORD(lparam);
            // The view follows first, so services that hear of the new size find it already
            // fitted. It is null while the window is being created.
            if (window->m_view)
                window->m_view->set_bounds(width, height);
            self.m_events->window_event(label,
                WindowEvent { WindowEventKind::Resized, {}, Size { static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height) } });
            return 0;
        }
        case WM_DPICHANGED: {
            // Moved to a monitor of another scale: take the size Windows
            // suggests, which keeps the logical size.
            auto const& suggested = *reinterpret_cast<RECT const*>(lparam);
            // SetWindowPos sends WM_SIZE and WM_MOVE where they apply, and those cases update the
            // view and tell the shell.
            SetWindowPos(handle, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_ACTIVATE:
            // The low word holds the activation state; the high word tells whether the window is
            // minimised and must be kept out of the comparison. The break leads to the default
            // handling, which sets the keyboard focus.
            self.m_events->window_event(label,
                WindowEvent { LOWORD(wparam) == WA_INACTIVE ? WindowEventKind::Unfocused : WindowEventKind::Focused });
            break;
        case WM_CLOSE:
            // Sent while the window is still whole. It is a notice and returns no answer, so the
            // close goes ahead. DestroyWindow runs the WM_DESTROY case before it returns, after
            // which window must not be used.
            self.m_events->window_event(label, WindowEvent { WindowEventKind::CloseRequested });
            DestroyWindow(handle);
            return 0;
        case WM_DESTROY: {
            // Extracting takes the window out of the map but keeps the object alive in owned,
            // since Core hands services a reference to it during the Destroyed event. The view is
            // released after that event, and the object when this case ends.
            SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
            auto owned = self.m_windows.extract(handle);
            self.m_events->window_event(label, WindowEvent { WindowEventKind::Destroyed });
            if (owned)
                owned.mapped()->m_view.reset();
            return 0;
        }
        default:
            break;
        }
        return DefWindowProcW(handle, message, wparam, lparam);
    }

    static Win32Platform& platform_of(Win32Window& window);

    friend class Win32Window;

    std::unique_ptr<WebEngine> m_engine;
    ShellContext const* m_context { nullptr };
    PlatformEvents* m_events { nullptr };
    HINSTANCE m_instance { nullptr };
    HWND m_dispatch_window { nullptr };
    // Made from the context's icon when the program file has none; the class
    // registered here uses it until the platform goes.
    HICON m_created_icon { nullptr };
    bool m_window_class_registered { false };
    // The sole owner of the window objects. Entries leave at WM_DESTROY, when create_window()
    // fails to get a view, and in the destructor.
    std::map<HWND, std::unique_ptr<Win32Window>> m_windows;
    // Empty when there is no engine or it finds no runtime; create_window() then fails before
    // making a window.
    std::optional<std::string> m_runtime_version;
    // Whether the user was told why the program ends.
    bool m_start_failure_said { false };
    bool m_quit_requested { false };
    // The platform whose loop takes the posted work.
    static inline Win32Platform* s_posting { nullptr };

    // The loop ends for good, once the shell quits it or the platform goes:
    // those who watch for that are told, and the work still queued is
    // dropped unrun.
    void end_loop()
    {
        // A platform whose poster has been replaced must not end the loop of its successor, so it
        // drops just its own messages. end_ui_loop() comes first: it refuses new work and waits
        // for posts in progress, so nothing lands in the queue after it has been emptied.
        if (s_posting == this) {
            s_posting = nullptr;
            end_ui_loop();
        }
        drop_queued_work();
    }

    void drop_queued_work()
    {
        if (!m_dispatch_window)
            return;
        MSG queued {};
        // Filtered by window and message number, so other messages stay in the queue and each
        // lparam really is a task. The tasks are deleted without being run.
        while (PeekMessageW(&queued, m_dispatch_window, run_task_message, run_task_message, PM_REMOVE))
            delete reinterpret_cast<UiTask*>(queued.lParam);
    }
};

Win32Platform& Win32Platform::platform_of(Win32Window& window) { return window.m_platform; }

}

// The engine is passed in, so a caller can supply its own. A null engine is accepted and treated
// like a missing runtime.
std::unique_ptr<Platform> make_win32_platform(std::unique_ptr<WebEngine> engine)
{
    return std::make_unique<Win32Platform>(std::move(engine));
}

std::unique_ptr<Platform> make_platform() { return make_win32_platform(make_webview2_engine()); }

}
