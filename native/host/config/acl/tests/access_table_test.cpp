/*
 * Pins down the contents of the access table built for the main window: which
 * "plugin:SERVICE|COMMAND" keys it holds, in what order, and what grant sits behind each key. The
 * tests read the same shared table through main_window_access_table() and change nothing in it, so
 * they can run in any order. Counts per service, the full key list, the key order and the entry
 * fields are checked separately, so a change to the granted set has to be made in several
 * expectations here at once.
 */
#include <korvane/config/access_table.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace korvane::config;

namespace {

// Cuts the service out of a key: 7 is the length of "plugin:", and the cut ends before the bar.
// For "plugin:window-state|filename" the bar is at index 19, so 12 characters are taken and the
// result is "window-state". The key must be at least 7 characters long, or substr throws.
std::string service_of(std::string const& key)
{
    return key.substr(7, key.find('|') - 7);
}

TEST(MainWindowAccessTable, Holds102KeysWithTheCountsOfEachServicesDefaultSet)
{
    auto const& allowed = main_window_access_table().allowed_commands();
    std::map<std::string, int> per_service;
    for (auto const& [key, entries] : allowed) {
        // These two checks are ASSERTs because service_of relies on both the prefix and the bar; a
        // malformed key ends the test before it is cut up. Calling rfind with position 0 can match
        // only at the start, so it is a prefix test.
        ASSERT_EQ(key.rfind("plugin:", 0), 0u) << key;
        ASSERT_NE(key.find('|'), std::string::npos) << key;
        ++per_service[service_of(key)];
    }
    EXPECT_EQ(allowed.size(), 102u);
    // The twelve counts add up to the 102 checked above. Comparing whole maps also fails on a
    // service that is not listed here, not just on a wrong count.
    EXPECT_EQ(per_service,
        (std::map<std::string, int> { { "app", 8 }, { "dialog", 3 }, { "event", 4 }, { "image", 5 }, { "menu", 22 },
            { "path", 8 }, { "resources", 1 }, { "tray", 12 }, { "updater", 4 }, { "webview", 4 },
            { "window-state", 3 }, { "window", 28 } }));
}

// The whole table, key by key, as the window's grant lists it: a misspelt,
// missing or extra command name fails here.
TEST(MainWindowAccessTable, HoldsExactlyTheGrantedKeys)
{
    std::vector<std::string> const granted {
        // app: 8
        "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name", "plugin:app|register_listener",
        "plugin:app|remove_listener", "plugin:app|shell_version", "plugin:app|supports_multiple_windows",
        "plugin:app|version",
        // dialog: 3
        "plugin:dialog|message", "plugin:dialog|open", "plugin:dialog|save",
        // event: 4
        "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
        // image: 5
        "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba",
        "plugin:image|size",
        // menu: 22
        "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
        "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new",
        "plugin:menu|popup", "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at",
        "plugin:menu|set_accelerator", "plugin:menu|set_as_app_menu", "plugin:menu|set_as_help_menu_for_nsapp",
        "plugin:menu|set_as_window_menu", "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked",
        "plugin:menu|set_enabled", "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
        // path: 8
        "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
        "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
        // resources: 1
        "plugin:resources|close",
        // tray: 12
        "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
        "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template", "plugin:tray|set_menu",
        "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path", "plugin:tray|set_title",
        "plugin:tray|set_tooltip", "plugin:tray|set_visible",
        // updater: 4
        "plugin:updater|check", "plugin:updater|download", "plugin:updater|download_and_install",
        "plugin:updater|install",
        // webview: 4
        "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools",
        "plugin:webview|webview_position", "plugin:webview|webview_size",
        // window-state: 3
        "plugin:window-state|filename", "plugin:window-state|restore_state", "plugin:window-state|save_window_state",
        // window: 28
        "plugin:window|activity_name", "plugin:window|available_monitors", "plugin:window|current_monitor",
        "plugin:window|cursor_position", "plugin:window|get_all_windows", "plugin:window|inner_position",
        "plugin:window|inner_size", "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top",
        "plugin:window|is_closable", "plugin:window|is_decorated", "plugin:window|is_enabled",
        "plugin:window|is_focused", "plugin:window|is_fullscreen", "plugin:window|is_maximizable",
        "plugin:window|is_maximized", "plugin:window|is_minimizable", "plugin:window|is_minimized",
        "plugin:window|is_resizable", "plugin:window|is_visible", "plugin:window|monitor_from_point",
        "plugin:window|outer_position", "plugin:window|outer_size", "plugin:window|primary_monitor",
        "plugin:window|scale_factor", "plugin:window|scene_identifier", "plugin:window|theme", "plugin:window|title",
    };
    // Checks the list above rather than the table: a line dropped or added by mistake while
    // editing it stops the test here, before the comparison.
    ASSERT_EQ(granted.size(), 102u);
    std::vector<std::string> held;
    for (auto const& [key, entries] : main_window_access_table().allowed_commands())
        held.push_back(key);
    // Only the expected list is sorted, so its grouping by service above is free. The held keys
    // stay in the table's own iteration order, which means the comparison also fails if the table
    // does not run in ascending order.
    auto sorted = granted;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(held, sorted);
}

TEST(MainWindowAccessTable, KeysRunInByteOrderFromFirstToLast)
{
    auto const& allowed = main_window_access_table().allowed_commands();
    // begin() and rbegin() are dereferenced next, which is undefined on an empty container, so an
    // empty table has to end the test here.
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(allowed.begin()->first, "plugin:app|bundle_type");
    EXPECT_EQ(allowed.rbegin()->first, "plugin:window|title");

    // Starts empty, and the empty string sorts before any other, so the first key passes the
    // comparison. The comparison is strict, so a repeated key would fail as well as one out of
    // order.
    std::string previous;
    std::string last_window_state;
    std::string first_window;
    for (auto const& [key, entries] : allowed) {
        EXPECT_LT(previous, key);
        previous = key;
        // The window-state variable is overwritten on each match and ends as the last such key,
        // while the window one is set only while still empty and so keeps the first. Together they
        // mark the boundary between the two services.
        if (service_of(key) == "window-state")
            last_window_state = key;
        if (service_of(key) == "window" && first_window.empty())
            first_window = key;
    }
    // "-" sorts before "|", so every window-state key precedes every window key.
    EXPECT_EQ(last_window_state, "plugin:window-state|save_window_state");
    EXPECT_EQ(first_window, "plugin:window|activity_name");
    EXPECT_LT(last_window_state, first_window);
}

// Checks that each key carries a single entry which applies to local pages in the window labelled
// "main", with no webview list and no scope. The table's refusals and scopes must be empty too, so
// the grant rests on the allowed keys alone.
TEST(MainWindowAccessTable, EveryEntryIsTheOneLocalGrantToWindowMain)
{
    auto const& table = main_window_access_table();
    for (auto const& [key, entries] : table.allowed_commands()) {
        // front() needs at least one entry, so a wrong size must stop the test before the next
        // line.
        ASSERT_EQ(entries.size(), 1u) << key;
        auto const& entry = entries.front();
        EXPECT_EQ(entry.context.kind, AccessContext::Kind::Local) << key;
        EXPECT_EQ(entry.windows, std::vector<std::string> { "main" }) << key;
        EXPECT_TRUE(entry.webviews.empty()) << key;
        EXPECT_FALSE(entry.scope_id) << key;
    }
    EXPECT_TRUE(table.refused_commands().empty());
    EXPECT_TRUE(table.command_scopes().empty());
    EXPECT_TRUE(table.global_scopes().empty());
    EXPECT_FALSE(table.checks_own_commands());
}

TEST(MainWindowAccessTable, GrantsNoWindowOrWebviewChangeButTheTwoToggles)
{
    auto const& allowed = main_window_access_table().allowed_commands();
    for (auto const& [key, entries] : allowed) {
        auto const service = service_of(key);
        // Other services are left out because they do hold changing commands, such as
        // "plugin:menu|set_text" and "plugin:tray|set_icon".
        if (service != "window" && service != "webview")
            continue;
        auto const command = key.substr(key.find('|') + 1);
        if (command == "internal_toggle_maximize" || command == "internal_toggle_devtools")
            continue;
        // Only the start of the command is compared. "is_maximized" therefore passes although it
        // contains "maximize", while "maximize" itself or "set_title" would fail. A new window or
        // webview command that changes something under another verb needs its prefix added here.
        for (char const* changing : { "set_", "create", "close", "destroy", "start_", "minimize", "maximize",
                 "unmaximize", "toggle", "show", "hide", "reparent", "print", "navigate", "request_" })
            EXPECT_NE(command.rfind(changing, 0), 0u) << key;
    }
    for (char const* key : { "plugin:app|shell_version", "plugin:dialog|message", "plugin:updater|download_and_install",
             "plugin:window-state|restore_state", "plugin:menu|set_as_windows_menu_for_nsapp" })
        EXPECT_TRUE(allowed.count(key)) << key;
    // Keys that must stay out of the table. "list_printers" has no "plugin:" prefix, so it stands
    // for commands outside the services, which the table does not list.
    for (char const* key : { "plugin:log|log", "plugin:dialog|ask", "plugin:dialog|confirm", "plugin:window|close",
             "plugin:webview|create_webview_window", "list_printers" })
        EXPECT_FALSE(allowed.count(key)) << key;
}

TEST(MainWindowAccessTable, IsBuiltOnceAndShared)
{
    // The handle is held through the comparisons, so the first table stays alive and a second one
    // could not reuse its address. Equal addresses therefore prove that both accessors give out
    // the same object.
    auto const first = shared_main_window_access_table();
    EXPECT_EQ(first.get(), shared_main_window_access_table().get());
    EXPECT_EQ(first.get(), &main_window_access_table());
}

}
