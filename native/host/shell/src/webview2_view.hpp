#pragma once

// The WebView2 web view inside a window: the part of the engine that needs
// the engine's SDK. This build's stand-in (unsupported.webview2_view.cpp)
// fails with a clear text; a build with the SDK supplies the real one.

#include <korvane/shell/win32_platform.hpp>

namespace korvane::shell {

Result<std::unique_ptr<WebView>> create_webview2_view(void* parent, WindowSettings const& settings,
    std::string const& start_url, std::vector<std::string> const& page_scripts, PlatformEvents& events);

}
