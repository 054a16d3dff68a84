/*
 * Decides whether a page address belongs to the program. An address is first reduced to scheme,
 * host and port, the first two in lower case, and the result is then compared with the origin
 * facts in a fixed order. A page address that fails to parse counts as remote, so giving up early
 * in the parser leads to the stricter answer.
 */
#include <korvane/config/access_table.hpp>

#include <korvane/assets/internal_origin.hpp>

#include <algorithm>
#include <optional>

namespace korvane::config {

namespace {

struct ParsedAddress {
    std::string scheme; // lower case
    std::string host;   // lower case, brackets kept for IPv6
    // Empty for any other scheme without an explicit port; two empty ports compare equal.
    std::optional<unsigned> port; // explicit or the scheme's default
};

// Folds ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
        [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return out;
}

bool is_scheme_char(char c, bool first)
{
    bool const letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first)
        return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Reads scheme, host and port of an absolute address with an authority
// ("scheme://[userinfo@]host[:port]/..."). The host is what follows the last
// "@" of the authority, so "http://korvane.localhost@example.com/" is a page
// of example.com, not ours.
std::optional<ParsedAddress> parse_address(std::string_view address)
{
    auto const colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i)
        if (!is_scheme_char(address[i], i == 0))
            return std::nullopt;
    ParsedAddress parsed;
    parsed.scheme = lower(address.substr(0, colon));

    auto rest = address.substr(colon + 1);
    if (rest.substr(0, 2) != "//")
        return std::nullopt;
    rest.remove_prefix(2);
    auto authority = rest.substr(0, rest.find_first_of("/?#\\"));
    if (auto const at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);

    std::string_view host = authority;
    std::string_view port_text;
    // An IPv6 host has colons of its own, so the port is sought only behind the bracket:
    // "[::1]:8080" gives host "[::1]" and port 8080.
    if (!authority.empty() && authority.front() == '[') {
        auto const close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(0, close + 1);
        auto const after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            port_text = after.substr(1);
        }
    } else if (auto const port_colon = authority.find(':'); port_colon != std::string_view::npos) {
        host = authority.substr(0, port_colon);
        port_text = authority.substr(port_colon + 1);
    }
    if (host.empty())
        return std::nullopt;
    parsed.host = lower(host);

    if (!port_text.empty()) {
        unsigned value = 0;
        for (char c : port_text) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
            // Checked after each digit, so value is at most 655359 here and cannot overflow
            // however long the text is.
            if (value > 65535)
                return std::nullopt;
        }
        parsed.port = value;
    } else if (parsed.scheme == "http") {
        parsed.port = 80;
    } else if (parsed.scheme == "https") {
        parsed.port = 443;
    }
    return parsed;
}

bool is_web_scheme(std::string const& scheme) { return scheme == "http" || scheme == "https"; }

}

OriginFacts program_origin_facts()
{
#ifdef _WIN32
    return OriginFacts {
        std::string(assets::internal_host),
        std::string(assets::start_address),
        { std::string(assets::custom_scheme) },
    };
#else
    // The Linux shell serves the pages from its custom scheme alone; nothing
    // answers http(s)://korvane.localhost here, so a page under that name is
    // not ours and only the start address's origin counts.
    return OriginFacts { {}, std::string(assets::start_address), {} };
#endif
}

CallOrigin classify_origin(std::string_view page_address, OriginFacts const& facts)
{
    CallOrigin const remote { CallOrigin::Kind::Remote, std::string(page_address) };
    CallOrigin const local { CallOrigin::Kind::Local, std::string(page_address) };

    auto const page = parse_address(page_address);
    if (!page)
        return remote;

    // Only scheme and host count here, so the internal host is local on any port.
    if (!facts.internal_host.empty() && is_web_scheme(page->scheme) && page->host == lower(facts.internal_host))
        return local;

    // A start address that does not parse matches nothing, and the next rule still runs.
    if (auto const start = parse_address(facts.start_address);
        start && start->scheme == page->scheme && start->host == page->host && start->port == page->port)
        return local;

    if (is_web_scheme(page->scheme)) {
        // The whole host must be equal: scheme "korvane" accepts "korvane.localhost" but not
        // "a.korvane.localhost".
        for (auto const& scheme : facts.registered_schemes)
            if (page->host == lower(scheme) + ".localhost")
                return local;
    }
    return remote;
}

}
