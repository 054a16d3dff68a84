#pragma once

// The application context: everything compiled in that the shell needs, built
// once at start-up on the context thread and owned by the shell afterwards.

#include <korvane/assets/asset_table.hpp>
#include <korvane/config/app_config.hpp>
#include <korvane/result.hpp>

#include <memory>
#include <string>
#include <vector>

namespace korvane::config {

// Defined with its builder in korvane/config/access_table.hpp (native/host/config/acl).
class AccessTable;

// A script the shell adds to every page before the page's own scripts.
struct PageScript {
    std::string name;
    std::string source;
};

struct AppContext {
    AppConfig config;
    PackageInfo package;
    Icon default_icon;
    // Scripts of the shell's services; the shell appends its own as it
    // registers them.
    std::vector<PageScript> page_scripts;
    // Lives as long as the process (the embedded table) or the caller's table.
    assets::AssetTable const* assets { nullptr };
    // The access table of window "main". Filled by the access-table builder
    // once it is linked in; null means no service command is allowed.
    std::shared_ptr<AccessTable const> access_table;
};

// The page scripts of the services that the program registers no native
// service for, or whose script the shell does not carry itself: "log" and
// "updater", which add those members to the desktop bridge.
std::vector<PageScript> service_page_scripts();

// Builds the context from the compiled-in values and the asset table. Runs
// once, on the context thread. Fails only when a build setting is malformed
// (for example an update endpoint that is not HTTPS) or the version text is
// not a semantic version.
Result<AppContext> generated_context(assets::AssetTable const& assets);

}
