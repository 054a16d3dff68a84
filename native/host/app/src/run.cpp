// The process's side of start-up: the real parts, the diagnostics on standard
// error and the exit code. Linked into the executable only, with the platform.

#include <korvane/app/app.hpp>
#include <korvane/assets/asset_table.hpp>
#include <korvane/shell/startup_trace.hpp>

#include <cstdio>
#include <cstdlib>

namespace korvane::app {

void app_main()
{
    shell::startup_mark("main");
    run();
}

void run()
{
    auto outcome = start(default_startup_parts());
    for (auto const& line : outcome.diagnostics)
        std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::exit(outcome.exit_code);
}

StartupParts default_startup_parts()
{
    StartupParts parts;
    parts.build_context = [] { return context_thread_entry(assets::embedded_asset_table()); };
    parts.make_platform = [] { return shell::make_platform(); };
    parts.setup = &setup_hook;
    parts.dispatcher = &invoke_handler;
    return parts;
}

}
