#pragma once

// The page side of the bridge and its message format. The page gets
// window.__KORVANE__.core.invoke(cmd, args) -> Promise; each call is posted to
// the "korvane" script message handler as JSON text
//   {"token": "...", "cmd": "...", "args": {...}}   or   {..., "bytes": "<base64>"}
// and answered with JSON text {"value": ...} or {"error": "..."}.

#include <korvane/invocation.hpp>
#include <korvane/result.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace korvane::shell {

inline constexpr std::string_view bridge_handler_name = "korvane";

// The bridge script for one run of the program. `token` is a secret only the
// injected script knows, so a message that did not come through it is refused.
// The object is defined only in pages whose origin is `page_origin`
// ("scheme://host[:port]"), the origin the program's own pages are served from.
std::string bridge_script(std::string_view token, std::string_view page_origin);

// A fresh random token (hex text).
std::string make_bridge_token();

struct BridgeCall {
    std::string command;
    Payload payload;
    // Set when the calling page was opened by another page: the name it was opened under.
    std::optional<std::string> popup_name;
};

// Reads one posted message. Fails for malformed JSON, a wrong token, a missing
// or non-text command, or a byte body that is not base64.
Result<BridgeCall> parse_bridge_message(std::string_view text, std::string_view token);

// The JSON text that settles the page's promise.
std::string encode_bridge_reply(Result<Json> const& answer);

// "scheme://host[:port]" of an absolute address, scheme and host in lower
// case; empty when the address has no scheme or no host.
std::string origin_of(std::string_view url);

}
