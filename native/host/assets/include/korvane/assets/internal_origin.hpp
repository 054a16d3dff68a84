#pragma once

// The origins under which the window's pages are served. The asset server, the
// access check and the shell must agree on these byte for byte, so they live
// in one place.

#include <string_view>

namespace korvane::assets {

// The URI scheme the shell registers with the web engine for our pages.
inline constexpr std::string_view custom_scheme = "korvane";

// The plain-HTTP internal origin on a host name reserved for the shell (the
// form a WebView2-style shell uses). The ".localhost" name never reaches the
// network and is "<registered scheme>.localhost".
inline constexpr std::string_view internal_host = "korvane.localhost";
inline constexpr std::string_view internal_origin = "http://korvane.localhost";
// The same host in its secure form; pages under it still count as our own.
inline constexpr std::string_view internal_origin_secure = "https://korvane.localhost";

// The origin WebKitGTK serves our custom scheme under on Linux.
inline constexpr std::string_view scheme_host = "localhost";
inline constexpr std::string_view scheme_origin = "korvane://localhost";

// The origin this platform's shell actually loads the pages from (its scheme
// and host, which the shell is built with), and the window's start address
// (the origin followed by "/" and the start page).
#ifdef _WIN32
inline constexpr std::string_view page_scheme = "http";
inline constexpr std::string_view page_host = internal_host;
inline constexpr std::string_view page_origin = internal_origin;
inline constexpr std::string_view start_address = "http://korvane.localhost/index.html";
#else
inline constexpr std::string_view page_scheme = custom_scheme;
inline constexpr std::string_view page_host = scheme_host;
inline constexpr std::string_view page_origin = scheme_origin;
inline constexpr std::string_view start_address = "korvane://localhost/index.html";
#endif

}
