// This build has no WebView2 SDK, so it cannot make a web view: every window
// fails to get one, with a text that says why.

#include "webview2_view.hpp"

namespace korvane::shell {

Result<std::unique_ptr<WebView>> create_webview2_view(
    void*, WindowSettings const&, std::string const&, std::vector<std::string> const&, PlatformEvents&)
{
    return make_error(std::string(
        "this build of Korvane POS has no web view: it was built without the WebView2 SDK, so its pages cannot be shown"));
}

}
