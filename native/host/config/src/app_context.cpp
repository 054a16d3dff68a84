/*
 * Gathers the compiled-in configuration, icon, page scripts and access table into one AppContext,
 * passing on the error if the configuration fails.
 */
#include <korvane/config/app_context.hpp>

#ifdef KORVANE_HAVE_ACCESS_TABLE
#include <korvane/config/access_table.hpp>
#endif

namespace korvane::config {

Result<AppContext> generated_context(assets::AssetTable const& assets)
{
    auto config = compiled_config();
    if (!config)
        return make_error(config.error());

    AppContext context;
    // Must come before config is moved from below, since the name and version are copied out of
    // it.
    context.package = {
        config->identity.product_name,
        config->identity.version,
        "Korvane",
        "Korvane POS desktop till",
    };
    context.config = std::move(*config);
    context.default_icon = default_window_icon();
    // Only the address is kept, so the table must outlive the context.
    context.assets = &assets;
    context.page_scripts = service_page_scripts();
#ifdef KORVANE_HAVE_ACCESS_TABLE
    context.access_table = shared_main_window_access_table();
#endif
    return context;
}

}
