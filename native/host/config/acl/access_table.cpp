/*
 * Holds the compiled-in grants of window "main" and answers which entries of a table fit a call.
 * The grant list is expanded once into a map from full access key to entries and kept behind a
 * shared pointer for the whole process. A lookup filters a key's entries by page origin and by
 * window or webview label, trying refusals before grants.
 */
#include <korvane/config/access_table.hpp>

#include <array>
#include <utility>

namespace korvane::config {

namespace {

// The commands of each service's default permission set that window "main"
// is granted. Of "window" and "webview" only queries are granted, plus the
// maximise and developer-tools toggles; nothing that creates, changes or
// closes a window or a web view. The logging service is not granted at all.
struct ServiceGrant {
    // Service and command names are views of string literals, which live as long as the program.
    std::string_view service;
    std::vector<std::string_view> commands;
};

std::vector<ServiceGrant> const& main_window_grants()
{
    static std::vector<ServiceGrant> const grants {
        { "app",
            { "bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
                "supports_multiple_windows", "version" } },
        { "dialog", { "message", "open", "save" } },
        { "event", { "emit", "emit_to", "listen", "unlisten" } },
        { "image", { "from_bytes", "from_path", "new", "rgba", "size" } },
        { "menu",
            { "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text" } },
        { "path",
            { "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory" } },
        { "resources", { "close" } },
        // No tray service is started; its keys pass the check and are then
        // answered "Command <command> not found".
        { "tray",
            { "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
                "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                "set_visible" } },
        { "updater", { "check", "download", "download_and_install", "install" } },
        { "webview", { "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size" } },
        { "window-state", { "filename", "restore_state", "save_window_state" } },
        { "window",
            { "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
                "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title" } },
    };
    return grants;
}

bool fits_context(AccessContext const& context, CallOrigin const& origin)
{
    if (context.kind == AccessContext::Kind::Local)
        return origin.is_local();
    return !origin.is_local() && glob_match(context.remote_pattern, origin.address);
}

// An empty list matches nothing, so an entry without webview patterns depends on its window
// patterns alone.
bool any_matches(std::vector<std::string> const& patterns, std::string_view label)
{
    for (auto const& pattern : patterns)
        if (glob_match(pattern, label))
            return true;
    return false;
}

}

AccessTable::AccessTable(AccessMap allowed, AccessMap refused, std::map<std::uint64_t, ScopeValues> command_scopes,
    std::map<std::string, ScopeValues> global_scopes, bool checks_own_commands)
    : m_allowed(std::move(allowed))
    , m_refused(std::move(refused))
    , m_command_scopes(std::move(command_scopes))
    , m_global_scopes(std::move(global_scopes))
    , m_checks_own_commands(checks_own_commands)
{
}

// The returned pointers lead into this table's own maps and must not outlive it.
std::vector<AccessEntry const*> AccessTable::lookup(std::string_view key, std::string_view window_label,
    std::string_view webview_label, CallOrigin const& origin) const
{
    auto const fitting = [&](AccessMap const& map) {
        std::vector<AccessEntry const*> kept;
        // The map's default ordering compares std::string only, so the view is copied for the
        // search.
        auto const found = map.find(std::string(key));
        if (found == map.end())
            return kept;
        // Bound by reference because the address kept below must be that of the stored entry, not
        // of a loop copy.
        for (auto const& entry : found->second)
            if (fits_context(entry.context, origin)
                && (any_matches(entry.webviews, webview_label) || any_matches(entry.windows, window_label)))
                kept.push_back(&entry);
        return kept;
    };
    // A refusal that fits wins over any grant.
    if (!fitting(m_refused).empty())
        return {};
    // Reached only when no refusal fits; a refusal meant for another window or origin leaves the
    // grant in force.
    return fitting(m_allowed);
}

AccessTable build_main_window_access_table()
{
    // The webview patterns stay empty, so a call from window "main" fits whatever its webview's
    // label.
    AccessEntry const entry { AccessContext { AccessContext::Kind::Local, {} }, { "main" }, {}, std::nullopt };
    AccessMap allowed;
    for (auto const& grant : main_window_grants())
        for (auto const command : grant.commands)
            allowed.emplace("plugin:" + std::string(grant.service) + "|" + std::string(command),
                std::vector<AccessEntry> { entry });
    // With the last argument false, own commands need no entry here: check_access lets them pass
    // from local pages.
    return AccessTable(std::move(allowed), {}, {}, {}, false);
}

std::shared_ptr<AccessTable const> shared_main_window_access_table()
{
    // The language guards the initialisation of local statics, so threads that race for the first
    // use still get one table.
    static std::shared_ptr<AccessTable const> const table
        = std::make_shared<AccessTable const>(build_main_window_access_table());
    return table;
}

// The reference outlives the temporary pointer because the static inside the call keeps its own
// share of the table.
AccessTable const& main_window_access_table() { return *shared_main_window_access_table(); }

}
