#include <korvane/app/app.hpp>
#include <korvane/shell/log.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// KORVANE_LOG=warn (or error, info, debug, trace) writes the host's log records, such
// as the start-up update check's failures, to standard error. Unset: nothing is logged.
void log_to_standard_error_when_asked()
{
    auto const* asked = std::getenv("KORVANE_LOG");
    if (!asked || !*asked)
        return;
    auto level = korvane::log::parse_level(asked);
    if (!level) {
        std::fprintf(stderr, "KORVANE_LOG: unknown level \"%s\" (use error, warn, info, debug or trace)\n", asked);
        return;
    }
    korvane::log::set_sink([](korvane::log::Record const& record) {
        std::string line = std::string(record.target) + ": " + std::string(record.message) + "\n";
        std::fputs(line.c_str(), stderr);
    });
    korvane::log::set_max_level(*level);
}

}

int main()
{
    log_to_standard_error_when_asked();
    korvane::app::app_main();
}
