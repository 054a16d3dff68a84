#pragma once

// The asset server: turns a request of the window's web engine into a response
// from the asset table. Pure functions; the shell hands over the full request
// URL and sends back what comes out. Thread: any.

#include <korvane/assets/asset_table.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::assets {

struct AssetResponse {
    int status { 200 };
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

// Answers one request, e.g. "korvane://localhost/assets/x.js?v=1" or
// "http://korvane.localhost/shop/": 200 with the file, or 500 with
// "asset not found: P". Never sends a Content-Security-Policy header.
AssetResponse serve_asset(AssetTable const& table, std::string_view request_url);

// The request reduced to its resolved path P: query and fragment cut, origin
// removed, one trailing "/" dropped, percent-decoded, invalid UTF-8 replaced,
// one leading "/" dropped; "index.html" for an empty path. `origin` is the
// internal origin the address was under (empty when it was under neither).
struct ResolvedRequest {
    std::string path;
    std::string_view origin;
};
ResolvedRequest resolve_request(std::string_view request_url);

// The four candidates tried for P, in order: P, P.html, P/index.html, index.html.
std::array<std::string, 4> resolution_candidates(std::string_view resolved_path);

// The table key a candidate names: Windows prefixes kept (so they match
// nothing), a leading "/" added, "/" and "\" both separate, empty and "."
// components dropped, ".." kept as it is, no trailing "/" except for "/".
std::string asset_key(std::string_view candidate);

// The Content-Type for resolved path P and the bytes sent: the bytes' file
// signature first (unless P ends with ".svg"), then P's extension.
std::string_view content_type(std::string_view resolved_path, std::span<std::uint8_t const> bytes);

// "%" + two hex digits becomes that byte; any other "%" passes through.
std::string percent_decode(std::string_view text);

// Bytes read as UTF-8, each invalid sequence (its maximal valid prefix, or one
// byte) replaced by U+FFFD.
std::string repair_utf8(std::string_view bytes);

}
