/*
 * Answers a page request with a file from the asset table. serve_asset drives it: resolve_request
 * cuts the URL down to a path, resolution_candidates spreads the path into four names, and
 * asset_key turns each name into the form the table stores, until a lookup succeeds. The bytes
 * found are repaired if they are HTML with broken UTF-8, then labelled by content_type, which
 * looks at the bytes before the extension. The functions keep no state between calls, so the
 * outcome depends on the table and the URL alone.
 */
#include <korvane/assets/asset_server.hpp>
#include <korvane/assets/internal_origin.hpp>

#include <algorithm>
#include <cctype>

namespace korvane::assets {

namespace {

bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Gives -1 for a character that is no hex digit, which percent_decode uses to tell an escape from
// a plain "%".
int hex_value(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

// Length of the well-formed UTF-8 sequence at `at`, or, when it is not well
// formed, the negated length of its maximal valid prefix (at least 1), which
// is replaced by one U+FFFD.
int utf8_sequence(std::string_view bytes, std::size_t at)
{
    // The caller must pass an `at` below bytes.size(), since the lead byte is read without a
    // check. The cast matters where char is signed: 0xe2 would otherwise compare as a negative
    // number.
    auto const byte = [&](std::size_t offset) { return static_cast<unsigned char>(bytes[at + offset]); };
    unsigned char const lead = byte(0);
    if (lead < 0x80)
        return 1;

    int length = 0;
    // These bounds hold for the second byte alone; later bytes may span 0x80 to 0xbf. A few leads
    // narrow them: 0xe0 and 0xf0 to refuse overlong forms, 0xed to refuse surrogates, 0xf4 to stay
    // at or below U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        // Continuation bytes, 0xc0, 0xc1 and anything from 0xf5 up cannot begin a sequence, so one
        // byte is given up.
        return -1;
    }

    for (int offset = 1; offset < length; ++offset) {
        // Text that ends inside a sequence counts as one broken piece: F0 9F 92 at the end gives
        // -3, while E0 9F gives -1 because 0x9f lies below the 0xa0 that lead 0xe0 demands.
        if (at + static_cast<std::size_t>(offset) >= bytes.size())
            return -offset;
        unsigned char const next = byte(static_cast<std::size_t>(offset));
        unsigned char const min = offset == 1 ? low : 0x80;
        unsigned char const max = offset == 1 ? high : 0xbf;
        if (next < min || next > max)
            return -offset;
    }
    return length;
}

// Stops at the first broken sequence without building a string, so serve_asset can leave
// well-formed pages uncopied.
bool is_valid_utf8(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        int const length = utf8_sequence(bytes, at);
        if (length < 0)
            return false;
        at += static_cast<std::size_t>(length);
    }
    return true;
}

// A Windows path prefix at the front of a candidate: a drive ("C:") or a UNC
// or device path ("\\server\share", "\\?\...", "\\.\..."). Answers its length.
std::size_t windows_prefix_length(std::string_view candidate)
{
    if (candidate.size() >= 2 && std::isalpha(static_cast<unsigned char>(candidate[0])) && candidate[1] == ':')
        return 2;
    if (!starts_with(candidate, "\\\\"))
        return 0;
    // Server (or "?" / ".") and share: two components after the "\\".
    std::size_t end = 2;
    // The first round steps past the separator after the server, the second stops on the one after
    // the share. For "\\server\share\x" `end` goes 2, 9, 14, so the rest handed back to asset_key
    // is "\x". A prefix that breaks off early takes up the whole candidate.
    for (int component = 0; component < 2 && end < candidate.size(); ++component) {
        std::size_t const separator = candidate.find_first_of("/\\", end);
        if (separator == std::string_view::npos)
            return candidate.size();
        end = component == 0 ? separator + 1 : separator;
    }
    return end;
}

// `bytes` must be found at `offset` from the start of the file. The patterns are string_view
// literals because several contain zero bytes, at which a plain C string would end.
struct Signature {
    std::size_t offset;
    std::string_view bytes;
    std::string_view type;
};

using namespace std::string_view_literals;

// File signatures, tested in order on the leading bytes.
constexpr Signature signatures[] = {
    { 0, "\x89PNG\r\n\x1a\n"sv, "image/png" },
    { 0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon" },
    { 0, "wOFF"sv, "application/font-woff" },
    { 0, "wOF2"sv, "application/font-woff" },
    { 0, "\x00\x01\x00\x00\x00"sv, "application/font-sfnt" },
    { 0, "OTTO"sv, "application/font-sfnt" },
    { 0, "\xff\xd8\xff"sv, "image/jpeg" },
    { 0, "GIF87a"sv, "image/gif" },
    { 0, "GIF89a"sv, "image/gif" },
    { 8, "WEBP"sv, "image/webp" },
    { 4, "ftypavif"sv, "image/avif" },
    { 4, "ftypisom"sv, "video/mp4" },
    { 4, "ftypmp42"sv, "video/mp4" },
    { 0, "\x1a\x45\xdf\xa3"sv, "video/webm" },
    { 0, "OggS"sv, "audio/ogg" },
    { 0, "ID3"sv, "audio/mpeg" },
    { 0, "fLaC"sv, "audio/x-flac" },
    { 8, "WAVE"sv, "audio/x-wav" },
    { 0, "%PDF-"sv, "application/pdf" },
    { 0, "PK\x03\x04"sv, "application/zip" },
    { 0, "\x1f\x8b\x08"sv, "application/gzip" },
    { 0, "7z\xbc\xaf\x27\x1c"sv, "application/x-7z-compressed" },
    { 0, "\x00" "asm"sv, "application/wasm" },
};

// Written in upper case because looks_like_html raises just the file's bytes before comparing; a
// lower-case entry would match nothing.
constexpr std::string_view html_openers[] = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
    "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--",
};

bool looks_like_html(std::span<std::uint8_t const> bytes)
{
    std::size_t at = 0;
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\n' || bytes[at] == '\f' || bytes[at] == '\r'))
        ++at;
    for (std::string_view const opener : html_openers) {
        // One byte beyond the opener is needed for the check below, hence "<=". `at` stops at
        // bytes.size() at the latest, so the subtraction cannot wrap, even for an empty file.
        if (bytes.size() - at <= opener.size())
            continue;
        bool same = true;
        for (std::size_t offset = 0; offset < opener.size() && same; ++offset)
            same = std::toupper(bytes[at + offset]) == opener[offset];
        // The byte after the tag name must close or separate it: "<b>" and "<B class" match,
        // "<base" does not match "<B".
        std::uint8_t const after = bytes[at + opener.size()];
        if (same && (after == '>' || after == ' '))
            return true;
    }
    return false;
}

std::optional<std::string_view> sniff(std::span<std::uint8_t const> bytes)
{
    for (Signature const& signature : signatures) {
        // Skipping files too short for the pattern keeps std::equal from reading past their end.
        if (bytes.size() < signature.offset + signature.bytes.size())
            continue;
        if (std::equal(signature.bytes.begin(), signature.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(signature.offset),
                [](char expected, std::uint8_t actual) { return static_cast<std::uint8_t>(expected) == actual; }))
            return signature.type;
    }
    if (looks_like_html(bytes))
        return "text/html";
    return std::nullopt;
}

struct ExtensionType {
    std::string_view extension;
    std::string_view type;
};

// Compared exactly, so "JS" finds nothing here and content_type falls through to its default.
constexpr ExtensionType extension_types[] = {
    { "js", "text/javascript" }, { "mjs", "text/javascript" },
    { "css", "text/css" }, { "less", "text/css" }, { "sass", "text/css" }, { "styl", "text/css" },
    { "csv", "text/csv" },
    { "html", "text/html" },
    { "ico", "image/vnd.microsoft.icon" },
    { "json", "application/json" },
    { "jsonld", "application/ld+json" },
    { "mp4", "video/mp4" },
    { "bin", "application/octet-stream" },
    { "rtf", "application/rtf" },
    { "svg", "image/svg+xml" },
    { "txt", "text/plain" },
};

std::vector<std::uint8_t> bytes_of(std::string_view text)
{
    return { text.begin(), text.end() };
}

}

// Decodes in a single pass and does not look at its own output again: "%2541" becomes "%41", not
// "A". An escape cut off by the end of the text, such as "%4", stays as it is.
std::string percent_decode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '%' && at + 2 < text.size() && hex_value(text[at + 1]) >= 0 && hex_value(text[at + 2]) >= 0) {
            decoded += static_cast<char>(hex_value(text[at + 1]) * 16 + hex_value(text[at + 2]));
            at += 2;
        } else {
            decoded += text[at];
        }
    }
    return decoded;
}

// The result can be longer than the input, since one bad byte becomes three: "a", 0xff, "b" grows
// from 3 bytes to 5. The reserve is therefore a starting size, not a limit.
std::string repair_utf8(std::string_view bytes)
{
    std::string repaired;
    repaired.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        int const length = utf8_sequence(bytes, at);
        if (length > 0) {
            repaired.append(bytes.substr(at, static_cast<std::size_t>(length)));
            at += static_cast<std::size_t>(length);
        } else {
            repaired += "\xef\xbf\xbd";
            at += static_cast<std::size_t>(-length);
        }
    }
    return repaired;
}

ResolvedRequest resolve_request(std::string_view request_url)
{
    // Cut before decoding, so that an encoded "%3F" or "%23" stays part of the file name. Without
    // either mark find_first_of gives npos and the whole address is kept.
    std::string_view address = request_url.substr(0, request_url.find_first_of("?#"));

    std::string_view origin;
    for (std::string_view const known : { internal_origin, scheme_origin }) {
        if (starts_with(address, known)) {
            // Points at the constant rather than into request_url, so the origin returned stays
            // valid after the caller's URL is gone.
            origin = known;
            break;
        }
    }
    // An address under neither origin gets an empty path and so resolves to index.html.
    std::string_view path = origin.empty() ? std::string_view {} : address.substr(origin.size());
    if (ends_with(path, "/"))
        path.remove_suffix(1);

    std::string decoded = repair_utf8(percent_decode(path));
    if (decoded.empty())
        return { "index.html", origin };
    if (decoded.front() == '/')
        decoded.erase(0, 1);
    return { std::move(decoded), origin };
}

std::array<std::string, 4> resolution_candidates(std::string_view resolved_path)
{
    std::string const path(resolved_path);
    return { path, path + ".html", path + "/index.html", "index.html" };
}

std::string asset_key(std::string_view candidate)
{
    std::size_t const prefix_length = windows_prefix_length(candidate);
    std::string key(candidate.substr(0, prefix_length));
    std::string_view rest = candidate.substr(prefix_length);
    // A drive or share followed directly by a name gets no slash: "C:x" stays "C:x", while "C:/x"
    // gives "C:/x".
    if (prefix_length == 0 || (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')))
        key += '/';

    while (!rest.empty()) {
        std::size_t const separator = rest.find_first_of("/\\");
        std::string_view const component = rest.substr(0, separator);
        if (!component.empty() && component != ".") {
            // Each kept component brings its own "/", and the last one is taken off after the
            // loop: "a//./b/" becomes "/a/b/" and then "/a/b".
            key += component;
            key += '/';
        }
        if (separator == std::string_view::npos)
            break;
        rest.remove_prefix(separator + 1);
    }
    // The size test keeps the key "/" that an empty candidate produces.
    if (key.size() > 1 && key.back() == '/')
        key.pop_back();
    return key;
}

std::string_view content_type(std::string_view resolved_path, std::span<std::uint8_t const> bytes)
{
    if (!ends_with(resolved_path, ".svg")) {
        if (auto const sniffed = sniff(bytes); sniffed && *sniffed != "text/plain")
            return *sniffed;
    }
    std::size_t const dot = resolved_path.rfind('.');
    // Without a dot the whole path serves as the extension, so "shop" matches no entry and ends as
    // text/html, which suits a page served from shop/index.html.
    std::string_view const extension = dot == std::string_view::npos ? resolved_path : resolved_path.substr(dot + 1);
    for (ExtensionType const& entry : extension_types)
        if (entry.extension == extension)
            return entry.type;
    return "text/html";
}

AssetResponse serve_asset(AssetTable const& table, std::string_view request_url)
{
    ResolvedRequest const request = resolve_request(request_url);
    // The header names the origin the request came under; for an unrecognised one it falls back to
    // the origin this platform loads its pages from.
    std::string const origin(request.origin.empty() ? page_origin : request.origin);

    // For "shop" the keys tried are "/shop", "/shop.html", "/shop/index.html" and "/index.html".
    // Since the last is the start page, an unknown path gets that page, and the 500 below is
    // reached when even it cannot be read.
    for (std::string const& candidate : resolution_candidates(request.path)) {
        std::string const key = asset_key(candidate);
        auto bytes = table.get(key);
        // Also taken when an entry exists but its stream does not decompress; the next candidate
        // is then tried.
        if (!bytes)
            continue;

        AssetResponse response;
        response.body = std::move(*bytes);
        if (ends_with(key, ".html")) {
            // A view into response.body, so it must not be used once the body is replaced two
            // lines on. The replacement is built in full before the assignment.
            std::string_view const text(reinterpret_cast<char const*>(response.body.data()), response.body.size());
            if (!is_valid_utf8(text))
                response.body = bytes_of(repair_utf8(text));
        }
        response.status = 200;
        // The type is judged from the requested path and the final, repaired bytes, not from the
        // key that matched. A missing "x.js" answered with a start page that opens with "<!DOCTYPE
        // html>" is thus sent as text/html.
        response.headers = {
            { "Access-Control-Allow-Origin", origin },
            { "Content-Type", std::string(content_type(request.path, response.body)) },
        };
        return response;
    }

    AssetResponse response;
    response.status = 500;
    response.headers = {
        { "Content-Type", "text/plain" },
        { "Access-Control-Allow-Origin", origin },
    };
    response.body = bytes_of("asset not found: " + request.path);
    return response;
}

}
