/*
 * Decides whether a page's call may go on, and where to. The page address is classed as local or
 * remote, the table is asked for grants that fit, and the key is split into a route; a refusal
 * gives the error text instead. The glob matcher that the table uses for labels and remote
 * addresses also lives here.
 */
#include <korvane/config/access_table.hpp>

namespace korvane::config {

namespace {

constexpr std::string_view service_prefix = "plugin:";

}

bool glob_match(std::string_view pattern, std::string_view text)
{
    // Iterative match with one backtrack point for the last "*": linear in
    // practice and never recursive, whatever the pattern.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_text = t;
        } else if (star != std::string_view::npos) {
            // The last star takes one more byte and matching resumes behind it: for "*main" on
            // "xxmain", star_text goes 0, 1, 2 before "main" fits.
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    // The text is used up, so only stars may remain: "pay-*" matches "pay-".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::string refusal_text(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

Result<AccessRoute> check_access(AccessTable const& table, AccessRequest const& request, OriginFacts const& facts)
{
    auto const origin = classify_origin(request.page_address, facts);
    bool const granted = !table.lookup(request.key, request.window_label, request.webview_label, origin).empty();

    AccessRoute route;
    bool const is_service = request.key.substr(0, service_prefix.size()) == service_prefix;
    if (is_service) {
        auto const rest = request.key.substr(service_prefix.size());
        auto const bar = rest.find('|');
        route.kind = AccessRoute::Kind::Service;
        // Without a bar, npos takes the whole rest: "plugin:dialog" gives service "dialog" and an
        // empty command.
        route.service = std::string(rest.substr(0, bar));
        route.command = bar == std::string_view::npos ? std::string() : std::string(rest.substr(bar + 1));
    } else {
        route.kind = AccessRoute::Kind::OwnCommand;
        route.command = std::string(request.key);
    }

    // An own command from a local page passes without a grant unless the table checks own
    // commands.
    bool const refused = !granted && (is_service || table.checks_own_commands() || !origin.is_local());
    if (refused && request.key != channel_fetch_key)
        return make_error(refusal_text(request.key));
    return route;
}

Result<AccessRoute> check_access(AccessTable const& table, Invocation const& invocation, OriginFacts const& facts)
{
    return check_access(table,
        AccessRequest { invocation.command, invocation.window_label, invocation.webview_label, invocation.page_url },
        facts);
}

}
