// The Win32 backend on a real window system (Wine in CI): the window's size,
// limits and title, the events the window-state service lives on, work posted
// from workers, and the missing-runtime dialog of the real engine loader.

#include <korvane/shell/ui_dispatch.hpp>
#include <korvane/shell/win32_platform.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace korvane::shell {
namespace {

using namespace std::chrono_literals;

// A web view that is only an empty child window: enough for the shell.
class BlankView final : public WebView {
public:
    void set_bounds(int width, int height) override { last_bounds = { width, height }; }
    void* native() const override { return nullptr; }
    std::pair<int, int> last_bounds {};
};

class StubEngine final : public WebEngine {
public:
    explicit StubEngine(std::optional<std::string> version) : m_version(std::move(version)) {}
    std::optional<std::string> available_runtime_version() override { return m_version; }
    Result<std::unique_ptr<WebView>> create_view(void*, WindowSettings const&, std::string const& start_url,
        std::vector<std::string> const&, PlatformEvents&) override
    {
        loaded_url = start_url;
        return std::unique_ptr<WebView>(std::make_unique<BlankView>());
    }
    std::string loaded_url;

private:
    std::optional<std::string> m_version;
};

ShellContext main_window_context()
{
    ShellContext context;
    context.identity = AppIdentity { "Korvane POS", "2.5.3", "com.korvane.pos.test" };
    WindowSettings main;
    main.title = "Korvane POS";
    main.width = 1280;
    main.height = 800;
    main.min_width = 1024;
    main.min_height = 640;
    context.windows.push_back(main);
    return context;
}

struct Recorded {
    std::vector<WindowEvent> events;
    void clear() { events.clear(); }
    std::optional<WindowEvent> last(WindowEventKind kind) const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->kind == kind)
                return *it;
        return std::nullopt;
    }
};

Service recording_service(Recorded& recorded)
{
    Service service;
    service.name = "recorder";
    service.on_window_event = [&recorded](App&, Window&, WindowEvent const& event) { recorded.events.push_back(event); };
    return service;
}

TEST(Win32Platform, MainWindowHasTheConfiguredSizeLimitsAndTitleAndReportsItsEvents)
{
    Recorded recorded;
    auto engine = std::make_unique<StubEngine>("120.0.0.0");
    auto* engine_seen = engine.get();
    std::thread worker;
    Builder builder;
    builder.service(recording_service(recorded));
    builder.setup([&](App& app) -> Result<void> {
        auto* window = app.window("main");
        EXPECT_NE(window, nullptr);
        if (!window)
            return {};
        EXPECT_EQ(window->title(), "Korvane POS");
        EXPECT_EQ(window->inner_size().value(), (Size { 1280, 800 }));

        // Below the minimum the window keeps its configured least size.
        recorded.clear();
        (void)window->set_size(Size { 800, 500 });
        auto const shrunk = window->inner_size().value();
        EXPECT_GE(shrunk.width, 1024u);
        EXPECT_GE(shrunk.height, 640u);

        EXPECT_TRUE(window->set_size(Size { 1100, 700 }));
        EXPECT_EQ(window->inner_size().value(), (Size { 1100, 700 }));
        auto resized = recorded.last(WindowEventKind::Resized);
        EXPECT_TRUE(resized);
        EXPECT_EQ(resized.value_or(WindowEvent {}).size, (Size { 1100, 700 }));

        EXPECT_TRUE(window->set_position(Position { 40, 60 }));
        EXPECT_EQ(window->outer_position().value(), (Position { 40, 60 }));
        auto moved = recorded.last(WindowEventKind::Moved);
        EXPECT_TRUE(moved);
        EXPECT_EQ(moved.value_or(WindowEvent {}).position, (Position { 40, 60 }));

        auto* handle = static_cast<HWND>(window->native_window());
        ShowWindow(handle, SW_MINIMIZE);
        EXPECT_TRUE(window->is_minimized().value());
        EXPECT_TRUE(window->unminimize());
        EXPECT_FALSE(window->is_minimized().value());
        EXPECT_TRUE(window->maximize());
        EXPECT_TRUE(window->is_maximized().value());
        EXPECT_TRUE(window->unmaximize());
        EXPECT_FALSE(window->is_maximized().value());
        EXPECT_FALSE(window->available_monitors().value().empty());

        // Work posted from a worker runs later, on this thread. The worker is
        // joined before the test ends: a thread still leaving while the
        // process exits can hold a lock the exit needs.
        worker = std::thread([window] {
            ui_dispatch([window] {
                EXPECT_TRUE(is_ui_thread());
                (void)window->close();
            });
        });
        return {};
    });
    auto shell = builder.build(main_window_context(), make_win32_platform(std::move(engine)));
    ASSERT_TRUE(shell) << shell.error();

    auto code = shell.value()->run();
    if (worker.joinable())
        worker.join();
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(code.value(), 0);
    EXPECT_EQ(engine_seen->loaded_url, "korvane://localhost/index.html");
    // Closing asks first, then the window goes; the last window ends the loop.
    ASSERT_FALSE(recorded.events.empty());
    EXPECT_EQ(recorded.events.back().kind, WindowEventKind::Destroyed);
    EXPECT_TRUE(recorded.last(WindowEventKind::CloseRequested));
}

// The texts of a dialog's controls, joined by line breaks.
std::wstring control_texts(HWND dialog)
{
    std::wstring texts;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) -> BOOL {
            wchar_t text[2048] {};
            SendMessageW(child, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
            auto& all = *reinterpret_cast<std::wstring*>(data);
            all += text;
            all += L"\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// Waits (bounded) for a dialog of this process titled `title`.
HWND wait_for_dialog(wchar_t const* title, std::chrono::seconds limit = 30s)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // Ours only: other programs on the same desktop may have an "Error" too.
        HWND found = nullptr;
        for (auto* window = FindWindowExW(nullptr, nullptr, L"#32770", title); window && !found;
             window = FindWindowExW(nullptr, window, L"#32770", title)) {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == GetCurrentProcessId())
                found = window;
        }
        if (found)
            return found;
        std::this_thread::sleep_for(50ms);
    }
    return nullptr;
}

// Watches for this process's "Error" dialog, hands over its texts once they
// hold `needle` (or what it found), and closes it with Esc.
std::thread close_error_dialog(std::promise<std::wstring>& seen, wchar_t const* needle)
{
    return std::thread([&seen, needle] {
        auto* dialog = wait_for_dialog(L"Error");
        if (!dialog) {
            seen.set_value(L"<no dialog>");
            return;
        }
        // Its controls get their texts while it is being laid out.
        std::wstring texts;
        for (auto const deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
            texts = control_texts(dialog);
            if (texts.find(needle) != std::wstring::npos)
                break;
            std::this_thread::sleep_for(50ms);
        }
        seen.set_value(texts);
        // Esc, pressed on the focused OK button, closes it.
        auto* button = FindWindowExW(dialog, nullptr, L"Button", nullptr);
        PostMessageW(button ? button : dialog, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    });
}

TEST(Win32Platform, WithoutAnEngineRuntimeTheMissingRuntimeDialogIsShownAndNoWindowOpens)
{
    // The real loader, pointed at a folder without the runtime.
    auto const empty = std::filesystem::temp_directory_path() / "korvane-no-runtime";
    std::filesystem::create_directories(empty);
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", empty.wstring().c_str());

    std::promise<std::wstring> seen;
    auto seen_text = seen.get_future();
    auto watcher = close_error_dialog(seen, L"WebView2");

    bool setup_called = false;
    Builder builder;
    builder.setup([&](App&) -> Result<void> {
        setup_called = true;
        return {};
    });
    auto shell = builder.build(main_window_context(), make_win32_platform(make_webview2_engine()));
    ASSERT_TRUE(shell) << shell.error();
    auto code = shell.value()->run();
    watcher.join();
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);

    ASSERT_FALSE(code);
    EXPECT_TRUE(code.error().starts_with("Failed to setup app: ")) << code.error();
    EXPECT_FALSE(setup_called);
    auto const text = seen_text.get();
    EXPECT_NE(text.find(L"Could not find the WebView2 Runtime."), std::wstring::npos);
    EXPECT_NE(text.find(L"Make sure it is installed or download it from "), std::wstring::npos);
    EXPECT_NE(text.find(L"https://developer.microsoft.com/microsoft-edge/webview2/"), std::wstring::npos);
    EXPECT_NE(text.find(L"You may have it installed on another user account, but it is not available for this one."),
        std::wstring::npos);
}

TEST(Win32Platform, AFixedRuntimeFolderWithTheRuntimeCountsAsARuntimeButThisBuildHasNoWebView)
{
    // This process's own folder: other tests run beside this one.
    auto const folder = std::filesystem::temp_directory_path()
        / ("korvane-fixed-runtime-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    wchar_t self[MAX_PATH] {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::filesystem::copy_file(self, folder / "msedgewebview2.exe", std::filesystem::copy_options::overwrite_existing);
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder.wstring().c_str());

    auto engine = make_webview2_engine();
    EXPECT_TRUE(engine->available_runtime_version().has_value());
    // The reason is said in a dialog too: a windowed program has no console.
    std::promise<std::wstring> seen;
    auto seen_text = seen.get_future();
    auto watcher = close_error_dialog(seen, L"no web view");
    Builder builder;
    auto shell = builder.build(main_window_context(), make_win32_platform(std::move(engine)));
    ASSERT_TRUE(shell) << shell.error();
    auto code = shell.value()->run();
    watcher.join();
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
    ASSERT_FALSE(code);
    EXPECT_NE(code.error().find("no web view"), std::string::npos) << code.error();
    EXPECT_NE(seen_text.get().find(L"this build of Korvane POS has no web view"), std::wstring::npos);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// A window whose view fails while the program runs on (a pop-up, say) is
// refused with the reason, but nothing is said in a dialog: that dialog
// tells the user why the program ends, and here it does not.
TEST(Win32Platform, AWindowWhoseViewFailsWhileTheProgramRunsOnShowsNoErrorDialog)
{
    class FirstViewOnly final : public WebEngine {
    public:
        std::optional<std::string> available_runtime_version() override { return "120.0.0.0"; }
        Result<std::unique_ptr<WebView>> create_view(void*, WindowSettings const&, std::string const&,
            std::vector<std::string> const&, PlatformEvents&) override
        {
            if (m_views++ == 0)
                return std::unique_ptr<WebView>(std::make_unique<BlankView>());
            return make_error(std::string("this build of Korvane POS has no web view"));
        }

    private:
        int m_views { 0 };
    };

    // Closes any "Error" dialog of this process, and says whether there was one.
    std::atomic<bool> stop { false };
    std::atomic<bool> dialog_seen { false };
    std::thread watcher([&] {
        while (!stop) {
            for (auto* window = FindWindowExW(nullptr, nullptr, L"#32770", L"Error"); window;
                 window = FindWindowExW(nullptr, window, L"#32770", L"Error")) {
                DWORD process = 0;
                GetWindowThreadProcessId(window, &process);
                if (process != GetCurrentProcessId())
                    continue;
                dialog_seen = true;
                PostMessageW(window, WM_COMMAND, IDOK, 0);
            }
            std::this_thread::sleep_for(50ms);
        }
    });

    auto platform = make_win32_platform(std::make_unique<FirstViewOnly>());
    auto* backend = platform.get();
    std::optional<std::string> refused;
    bool main_still_there = false;
    Builder builder;
    builder.setup([&](App& app) -> Result<void> {
        WindowSettings popup;
        popup.label = "popup-1";
        popup.title = "Receipt preview";
        // A dialog would be shown, and closed by the watcher, before this returns.
        auto made = backend->create_window(popup, "korvane://localhost/index.html", {});
        if (!made)
            refused = made.error();
        main_still_there = app.window("main") != nullptr;
        if (auto* main = app.window("main"))
            ui_dispatch([main] { (void)main->close(); });
        return {};
    });
    auto shell = builder.build(main_window_context(), std::move(platform));
    ASSERT_TRUE(shell) << shell.error();
    auto code = shell.value()->run();
    stop = true;
    watcher.join();

    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->find("no web view"), std::string::npos) << *refused;
    EXPECT_FALSE(dialog_seen) << "an error dialog was shown for a window the program runs on without";
    EXPECT_TRUE(main_still_there);
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(code.value(), 0);
}

}
}
