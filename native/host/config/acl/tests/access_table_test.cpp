#include <korvane/config/access_table.hpp>

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace korvane::config;

namespace {

std::string service_of(std::string const& key)
{
    return key.substr(7, key.find('|') - 7);
}

TEST(MainWindowAccessTable, Holds102KeysWithTheCountsOfEachServicesDefaultSet)
{
    auto const& allowed = main_window_access_table().allowed_commands();
    std::map<std::string, int> per_service;
    for (auto const& [key, entries] : allowed) {
        ASSERT_EQ(key.rfind("plugin:", 0), 0u) << key;
        ASSERT_NE(key.find('|'), std::string::npos) << key;
        ++per_service[service_of(key)];
    }
    EXPECT_EQ(allowed.size(), 102u);
    EXPECT_EQ(per_service,
        (std::map<std::string, int> { { "app", 8 }, { "dialog", 3 }, { "event", 4 }, { "image", 5 }, { "menu", 22 },
            { "path", 8 }, { "resources", 1 }, { "tray", 12 }, { "updater", 4 }, { "webview", 4 },
            { "window-state", 3 }, { "window", 28 } }));
}

TEST(MainWindowAccessTable, KeysRunInByteOrderFromFirstToLast)
{
    auto const& allowed = main_window_access_table().allowed_commands();
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(allowed.begin()->first, "plugin:app|bundle_type");
    EXPECT_EQ(allowed.rbegin()->first, "plugin:window|title");

    std::string previous;
    std::string last_window_state;
    std::string first_window;
    for (auto const& [key, entries] : allowed) {
        EXPECT_LT(previous, key);
        previous = key;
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

TEST(MainWindowAccessTable, EveryEntryIsTheOneLocalGrantToWindowMain)
{
    auto const& table = main_window_access_table();
    for (auto const& [key, entries] : table.allowed_commands()) {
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
        if (service != "window" && service != "webview")
            continue;
        auto const command = key.substr(key.find('|') + 1);
        if (command == "internal_toggle_maximize" || command == "internal_toggle_devtools")
            continue;
        for (char const* changing : { "set_", "create", "close", "destroy", "start_", "minimize", "maximize",
                 "unmaximize", "toggle", "show", "hide", "reparent", "print", "navigate", "request_" })
            EXPECT_NE(command.rfind(changing, 0), 0u) << key;
    }
    for (char const* key : { "plugin:app|shell_version", "plugin:dialog|message", "plugin:updater|download_and_install",
             "plugin:window-state|restore_state", "plugin:menu|set_as_windows_menu_for_nsapp" })
        EXPECT_TRUE(allowed.count(key)) << key;
    for (char const* key : { "plugin:log|log", "plugin:dialog|ask", "plugin:dialog|confirm", "plugin:window|close",
             "plugin:webview|create_webview_window", "list_printers" })
        EXPECT_FALSE(allowed.count(key)) << key;
}

TEST(MainWindowAccessTable, IsBuiltOnceAndShared)
{
    auto const first = shared_main_window_access_table();
    EXPECT_EQ(first.get(), shared_main_window_access_table().get());
    EXPECT_EQ(first.get(), &main_window_access_table());
}

}
