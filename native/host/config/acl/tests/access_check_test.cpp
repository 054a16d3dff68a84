/*
 * Checks access decisions against the real table of window "main" and against a small table made
 * for rules that one does not use. Calls run with fixed origin facts, and a route or refusal is
 * turned into one line of text, so a whole decision can be compared as a string. The last test
 * runs the glob matcher by itself.
 */
#include <korvane/config/access_table.hpp>

#include <gtest/gtest.h>

#include <string>

using namespace korvane;
using namespace korvane::config;

namespace {

// Fixed values instead of program_origin_facts(), so the expected outcomes are the same on every
// platform. They feed all three local rules: internal host, start address and registered scheme.
OriginFacts const facts { "korvane.localhost", "korvane://localhost/index.html", { "korvane" } };
constexpr char own_page[] = "korvane://localhost/index.html";
constexpr char remote_page[] = "https://pay.example.com/checkout";

// Filled by position, and page comes before webview, the reverse of AccessRequest. All four are
// strings, so a swapped pair would still compile.
struct Call {
    std::string key;
    std::string window { "main" };
    std::string page { own_page };
    std::string webview { "main" };
};

Result<AccessRoute> check(Call const& call, AccessTable const& table = main_window_access_table())
{
    // The request only views the strings of call, which outlive the check; the returned route owns
    // its text.
    return check_access(table, AccessRequest { call.key, call.window, call.webview, call.page }, facts);
}

// A refusal comes back as its bare text, while a route starts with "own" or "service", so a call
// that took the wrong path shows in the comparison.
std::string outcome(Call const& call)
{
    auto const route = check(call);
    if (!route)
        return route.error();
    if (route->kind == AccessRoute::Kind::OwnCommand)
        return "own " + route->command;
    return "service " + route->service + " " + route->command;
}

TEST(AccessCheck, OutcomesOfTheMainWindowTable)
{
    struct Case {
        Call call;
        std::string expected;
    };
    for (auto const& [call, expected] : std::vector<Case> {
             // Granted keys from our page in window main go to their service.
             { { "plugin:dialog|message" }, "service dialog message" },
             { { "plugin:window|internal_toggle_maximize" }, "service window internal_toggle_maximize" },
             { { "plugin:window-state|filename", "main", "http://korvane.localhost/" }, "service window-state filename" },
             // The tray is granted though no tray service runs; the shell then
             // answers "Command new not found".
             { { "plugin:tray|new" }, "service tray new" },
             // Granted to window main whatever the webview's label.
             { { "plugin:app|version", "main", own_page, "panel" }, "service app version" },
             // Outside a service's default set, wrong case, no "|", other services.
             { { "plugin:window|set_title" }, "Command plugin:window|set_title not allowed by ACL" },
             { { "plugin:window|start_dragging" }, "Command plugin:window|start_dragging not allowed by ACL" },
             { { "plugin:webview|create_webview_window" },
                 "Command plugin:webview|create_webview_window not allowed by ACL" },
             { { "plugin:log|log" }, "Command plugin:log|log not allowed by ACL" },
             { { "plugin:Dialog|message" }, "Command plugin:Dialog|message not allowed by ACL" },
             { { "plugin:dialog|Message" }, "Command plugin:dialog|Message not allowed by ACL" },
             { { "plugin:dialog|message " }, "Command plugin:dialog|message  not allowed by ACL" },
             { { "plugin:dialogmessage" }, "Command plugin:dialogmessage not allowed by ACL" },
             { { "plugin:dialog" }, "Command plugin:dialog not allowed by ACL" },
             { { "plugin:" }, "Command plugin: not allowed by ACL" },
             // Another window, or a remote page in window main.
             { { "plugin:dialog|message", "display" }, "Command plugin:dialog|message not allowed by ACL" },
             { { "plugin:dialog|message", "Main" }, "Command plugin:dialog|message not allowed by ACL" },
             { { "plugin:dialog|message", "main", remote_page }, "Command plugin:dialog|message not allowed by ACL" },
             { { "plugin:app|name", "main", "http://localhost:5173/" }, "Command plugin:app|name not allowed by ACL" },
             // Own commands pass from our pages without an entry, from any
             // window, and are refused from remote pages under their bare name.
             { { "list_printers" }, "own list_printers" },
             { { "print_receipt", "display" }, "own print_receipt" },
             { { "list_printers", "main", remote_page }, "Command list_printers not allowed by ACL" },
             { { "check_for_updates_manual", "main", "about:blank" },
                 "Command check_for_updates_manual not allowed by ACL" },
             // Any other bare name reaches the dispatcher, which answers it.
             { { "" }, "own " },
             { { "Plugin:dialog|message" }, "own Plugin:dialog|message" },
             // The channel fetch is never refused.
             { { std::string(channel_fetch_key) }, "service __channel__ fetch" },
             { { std::string(channel_fetch_key), "display", remote_page, "x" }, "service __channel__ fetch" },
         })
        EXPECT_EQ(outcome(call), expected) << call.key << " from " << call.window << " at " << call.page;
}

TEST(AccessCheck, TakesTheCallFromAnInvocation)
{
    Invocation invocation;
    invocation.command = "plugin:updater|check";
    invocation.window_label = "main";
    invocation.webview_label = "main";
    invocation.page_url = own_page;
    EXPECT_TRUE(check_access(main_window_access_table(), invocation, facts));
    // Only the page changes, so the refusal comes from the origin alone.
    invocation.page_url = remote_page;
    auto const refused = check_access(main_window_access_table(), invocation, facts);
    // The error is read next, so a call that passed must stop the test here.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Command plugin:updater|check not allowed by ACL");
}

// The check's rules beyond what the main window's table uses.
TEST(AccessCheck, RefusalsRemoteGrantsWebviewGlobsAndCheckedOwnCommands)
{
    // With no webview patterns, the "*" over windows does all the matching.
    AccessEntry const local_any_window { { AccessContext::Kind::Local, {} }, { "*" }, {}, std::nullopt };
    // With no window patterns, the window label cannot help: the webview label must begin with
    // "pay-" and the remote address must match.
    AccessEntry const remote_pay { { AccessContext::Kind::Remote, "https://pay.example.com/*" }, {}, { "pay-*" },
        std::nullopt };
    // "plugin:dialog|open" stands in both maps to set a grant against a refusal; the final true
    // makes own commands need an entry.
    AccessTable const table(
        AccessMap {
            { "plugin:dialog|message", { local_any_window } },
            { "plugin:dialog|open", { local_any_window } },
            { "plugin:app|name", { remote_pay } },
            { "list_printers", { local_any_window } },
        },
        AccessMap { { "plugin:dialog|open", { local_any_window } } }, {}, {}, true);

    auto const passes = [&](Call const& call) { return check(call, table).has_value(); };
    EXPECT_TRUE(passes({ "plugin:dialog|message", "display" }));
    EXPECT_FALSE(passes({ "plugin:dialog|open" })) << "a fitting refusal wins over a grant";
    // Address and webview label both fit; each of the next three calls changes just one of them.
    EXPECT_TRUE(passes({ "plugin:app|name", "any", remote_page, "pay-1" }));
    EXPECT_FALSE(passes({ "plugin:app|name", "any", remote_page, "main" }));
    EXPECT_FALSE(passes({ "plugin:app|name", "any", "https://evil.example/", "pay-1" }));
    EXPECT_FALSE(passes({ "plugin:app|name", "any", own_page, "pay-1" })) << "a remote grant never fits our page";
    EXPECT_TRUE(passes({ "list_printers" }));
    // Unlike list_printers, this command has no entry; with checking off it would pass from the
    // same page.
    EXPECT_FALSE(passes({ "print_receipt" })) << "own commands are checked when the table says so";
}

TEST(GlobMatch, PlainPatternsAreExactAndWildcardsMatchRuns)
{
    struct Case {
        char const* pattern;
        char const* text;
        bool match;
    };
    // In "a*b*c" on "axxbyyc" the stars take "xx" and "yy"; on "axxbyy" the text ends while the
    // pattern still wants its "c". "main" fails on "main2" the other way round: text is left over
    // and there is no star to take it.
    for (auto const& [pattern, text, match] : std::vector<Case> {
             { "main", "main", true }, { "main", "Main", false }, { "main", "main2", false }, { "main", "", false },
             { "*", "", true }, { "*", "anything", true }, { "pay-*", "pay-", true }, { "pay-*", "pa", false },
             { "a*b*c", "axxbyyc", true }, { "a*b*c", "axxbyy", false }, { "?ain", "main", true },
             { "*main", "xxmain", true }, { "**", "x", true } })
        EXPECT_EQ(glob_match(pattern, text), match) << pattern << " ~ " << text;
}

}
