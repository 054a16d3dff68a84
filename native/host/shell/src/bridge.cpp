/*
 * Gives the program's own pages a way to call the host, and turns those calls and their answers
 * into text and back. One token ties the ends together: make_bridge_token draws it, bridge_script
 * writes it into the script each page gets, and parse_bridge_message refuses a message that does
 * not carry it. Arguments travel as JSON, or as base64 in a `bytes` field. encode_bridge_reply
 * wraps the answer in an object with `value` or `error`, which the script's invoke uses to resolve
 * or reject its promise. origin_of cuts an address down to a form that can be compared as text.
 */
#include <korvane/shell/bridge.hpp>

#include <cctype>
#include <cstdint>
#include <random>

namespace korvane::shell {

namespace {

// Runs at document start in the top frame, before any script of the page.
// The object's own members are fixed; services' scripts add theirs
// (dialog, windowState, ...) beside `core`.
constexpr std::string_view bridge_script_template = R"JS((function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__KORVANE__")) return;
  // Only the program's own pages get the bridge; a page the window was sent
  // to elsewhere never sees it (the access check refuses its calls anyway).
  if (String(window.location.origin).toLowerCase() !== @ORIGIN@) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers ? handlers["@HANDLER@"] : undefined;
  var token = "@TOKEN@";
  // A page that another page opened (a pop-up) says so with every call, under the name it
  // was opened with: the host checks its calls as those of a pop-up window, whichever
  // window's bridge handler receives them. Read now, before the page can change either.
  var popup = window.opener ? String(window.name) : null;
  function toBase64(bytes) {
    var text = "";
    for (var i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }
  function describe(error) {
    return typeof error === "string" ? error : String(error && error.message ? error.message : error);
  }
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      if (!handler) { reject("The desktop bridge is not available"); return; }
      var message = { token: token, cmd: String(cmd) };
      if (popup !== null) message.popup = popup;
      if (args instanceof ArrayBuffer) message.bytes = toBase64(new Uint8Array(args));
      else if (ArrayBuffer.isView(args)) message.bytes = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
      else message.args = args === undefined ? {} : args;
      var text;
      try { text = JSON.stringify(message); } catch (error) { reject(describe(error)); return; }
      handler.postMessage(text).then(function (reply) {
        var answer;
        try { answer = JSON.parse(String(reply)); } catch (error) { reject("Malformed answer from the host"); return; }
        if (answer && Object.prototype.hasOwnProperty.call(answer, "error")) reject(answer.error);
        else resolve(answer ? answer.value : null);
      }, function (error) { reject(describe(error)); });
    });
  }
  var bridge = {};
  Object.defineProperty(bridge, "core", { value: Object.freeze({ invoke: invoke }), enumerable: true });
  Object.defineProperty(window, "__KORVANE__", { value: bridge, enumerable: false });
})();
)JS";

// `from` must not be empty. The search goes on behind the inserted text, so a replacement that
// contains the placeholder itself is not replaced again.
void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Gives 0 to 63 for a symbol of the standard alphabet, so 'a' is 26 and '/' is 63. Anything else
// is -1, '=' too, so padding must be cut off before.
int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// The bridge's own transport encoding: the page's btoa output, padded.
Result<std::vector<std::uint8_t>> decode_transport_base64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return make_error("byte body is not valid base64");
    // At most two '=' count as padding. A third stays among the symbols and fails there, so "===="
    // is an error, while empty text gives an empty body.
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    auto symbols = text.substr(0, text.size() - padding);
    std::vector<std::uint8_t> bytes;
    // Room for the largest result: three bytes for four symbols, and up to two more from an
    // incomplete last group.
    bytes.reserve(symbols.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (char c : symbols) {
        int value = base64_value(c);
        if (value < 0)
            return make_error("byte body is not valid base64");
        // Each symbol adds six bits, and a byte leaves from the top once eight are there. For
        // "TWE=", T and W (19, 22) make 1238 in 12 bits: 1238 >> 4 is 77, 'M', and 6 stays behind.
        // E (4) makes 388 in 10 bits: 388 >> 2 is 97, 'a'.
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> bit_count));
            // Keeps just the bits not yet written; without this the earlier symbols would pile up
            // in `bits`.
            bits &= (1u << bit_count) - 1;
        }
    }
    return bytes;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    // std::tolower is undefined for negative values, which a plain char holds for bytes above 127
    // where char is signed; hence the cast.
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}

std::string bridge_script(std::string_view token, std::string_view page_origin)
{
    std::string script(bridge_script_template);
    // Handler name and token go in raw between quotes, so neither may hold a quote or a backslash.
    replace_all(script, "@HANDLER@", bridge_handler_name);
    replace_all(script, "@TOKEN@", token);
    // The origin goes in as a complete JSON string with its own quotes and ASCII escapes, so no
    // character in it can end the literal. It is lower-cased because the script lower-cases the
    // page's origin before comparing.
    replace_all(script, "@ORIGIN@", Json(lower(page_origin)).dump(-1, ' ', true, Json::error_handler_t::replace));
    return script;
}

std::string make_bridge_token()
{
    std::random_device device;
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    // Eight words of eight hex digits make 64 characters. Digits come lowest first, so the word
    // 0x1234abcd is written "dcba4321".
    for (int i = 0; i < 8; ++i) {
        auto word = device();
        for (int k = 0; k < 8; ++k, word >>= 4)
            token.push_back(digits[word & 0xF]);
    }
    return token;
}

Result<BridgeCall> parse_bridge_message(std::string_view text, std::string_view token)
{
    // With exceptions turned off, broken JSON comes back as a discarded value and not as a throw.
    auto message = Json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return make_error("invalid bridge message: not a JSON object");
    // Checked before any other field is read, so a message without the token learns nothing about
    // what else is wrong with it.
    auto found_token = message.find("token");
    if (found_token == message.end() || !found_token->is_string() || found_token->get_ref<std::string const&>() != token)
        return make_error("invalid bridge message: not sent through the desktop bridge");
    auto command = message.find("cmd");
    if (command == message.end() || !command->is_string())
        return make_error("invalid bridge message: no command name");

    BridgeCall call;
    call.command = command->get<std::string>();
    if (auto popup = message.find("popup"); popup != message.end()) {
        if (!popup->is_string())
            return make_error("invalid bridge message: pop-up name is not text");
        call.popup_name = popup->get<std::string>();
    }
    // `bytes` wins over `args` when a message has both. With neither, the command gets an empty
    // object, the same as invoke() called without arguments.
    if (auto bytes = message.find("bytes"); bytes != message.end()) {
        if (!bytes->is_string())
            return make_error("invalid bridge message: byte body is not text");
        auto decoded = decode_transport_base64(bytes->get_ref<std::string const&>());
        if (!decoded)
            return make_error("invalid bridge message: " + decoded.error());
        call.payload = std::move(decoded.value());
    } else if (auto args = message.find("args"); args != message.end()) {
        call.payload = *args;
    } else {
        call.payload = Json::object();
    }
    return call;
}

std::string encode_bridge_reply(Result<Json> const& answer)
{
    Json reply = Json::object();
    if (answer)
        reply["value"] = answer.value();
    else
        reply["error"] = answer.error();
    // Invalid UTF-8 in a native text must not turn an answer into a throw.
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string origin_of(std::string_view url)
{
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    auto scheme = url.substr(0, colon);
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return {};
    auto rest = url.substr(colon + 1);
    if (rest.substr(0, 2) != "//")
        return {};
    rest.remove_prefix(2);
    // When none of these follows, `end` is npos and the substr takes the whole rest as the
    // authority.
    auto end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, end);
    // Drop user information; it is not part of an origin.
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (authority.empty() || authority.front() == ':')
        return {};
    return lower(scheme) + "://" + lower(authority);
}

}
