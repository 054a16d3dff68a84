#pragma once

// The Windows backend of the shell: Win32 windows around a web engine.
//
// The web engine sits behind `WebEngine`, in two halves: its loader (is a
// runtime there for this user, and where does it come from) and the web view
// that fills a window. This build has the loader; the web view is the one
// piece a build with the engine's SDK adds, and until then creating one
// fails with a clear text.
//
// Windows only; the declarations build anywhere so the pure helpers can be
// tested on every system.

#include <korvane/result.hpp>
#include <korvane/shell/shell.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane::shell {

// The environment variable through which the engine's loader is told where a
// fixed runtime lives.
inline constexpr char const* fixed_runtime_variable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

// The runtime's program inside its folder.
inline constexpr char const* runtime_executable_name = "msedgewebview2.exe";

// The page where the vendor offers the runtime; the missing-runtime dialog
// links to it.
inline constexpr char const* runtime_download_address = "https://developer.microsoft.com/microsoft-edge/webview2/";

// The value the loader's variable gets at start-up: the configured fixed
// runtime path joined to the executable's folder, or nothing when the
// configuration selects no fixed runtime (the user's own value then stays).
std::optional<std::filesystem::path> fixed_runtime_folder(
    std::optional<std::string> const& configured_path, std::filesystem::path const& executable_folder);

// How the download address appears in the missing-runtime text.
enum class LinkForm {
    Markup, // <a href="...">...</a>, for the task dialog
    Plain,  // the address alone, for a plain message box
};

// The three paragraphs of the missing-runtime dialog.
std::wstring missing_runtime_text(LinkForm form = LinkForm::Markup);

// The web view inside one window. Thread: UI.
class WebView {
public:
    virtual ~WebView() = default;
    // The window's client area changed to `width` × `height` physical pixels.
    virtual void set_bounds(int width, int height) = 0;
    // The engine's own object, for services that reach into it.
    virtual void* native() const = 0;
};

// The web engine: its loader, and the views it makes. Thread: UI.
class WebEngine {
public:
    virtual ~WebEngine() = default;
    // The version of an engine runtime available to this user, or nothing.
    virtual std::optional<std::string> available_runtime_version() = 0;
    // Fills the window `parent` (an HWND) with a view that shows `start_url`
    // with `page_scripts` added at document start; page messages and asset
    // requests go to `events`.
    virtual Result<std::unique_ptr<WebView>> create_view(void* parent, WindowSettings const& settings,
        std::string const& start_url, std::vector<std::string> const& page_scripts, PlatformEvents& events) = 0;
};

// This build's engine: the WebView2 loader's rules for finding a runtime, and
// a web view that fails with "this build of Korvane POS has no web view".
std::unique_ptr<WebEngine> make_webview2_engine();

// The Win32 platform with the given engine.
std::unique_ptr<Platform> make_win32_platform(std::unique_ptr<WebEngine> engine);

// Shows the missing-runtime task dialog on the calling (UI) thread, owned by
// no window, and returns once it is closed. Where the task dialog cannot be
// shown, a plain message box says the same.
void show_missing_runtime_dialog();

// Makes Esc close a task dialog (`dialog` is a task dialog's window, as its
// TDN_CREATED notification gives it), whether or not it has a Cancel button.
// Where the dialog has no Cancel button some implementations (Wine's) drop
// the IDCANCEL command Esc sends, though closing is allowed; turned into a
// close request it ends the dialog with IDCANCEL everywhere. UI thread.
void close_task_dialog_on_escape(void* dialog);

// Shows `text` in an error message box titled "Error", owned by no window, on
// the calling (UI) thread, and returns once it is closed: a windowed program
// has no console, so a failure that ends it is said here.
void show_error_dialog(std::string const& text);

}
