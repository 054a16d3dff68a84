/*
 * Writes timestamped startup phases to stderr when KORVANE_STARTUP_TRACE is "1"; the variable is
 * read once, at the first mark, and later changes have no effect.
 */
#include <korvane/shell/startup_trace.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvane::shell {

bool startup_trace_enabled()
{
    static bool const enabled = [] {
        auto const* value = std::getenv("KORVANE_STARTUP_TRACE");
        return value && std::string_view(value) == "1";
    }();
    return enabled;
}

void startup_mark(std::string_view phase)
{
    if (!startup_trace_enabled())
        return;
    auto const now = std::chrono::system_clock::now().time_since_epoch();
    auto const micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    // Wall-clock milliseconds with three decimals: 1234567 microseconds print as 1234.567.
    std::fprintf(stderr, "korvane-startup %.*s %lld.%03lld\n", static_cast<int>(phase.size()), phase.data(),
        static_cast<long long>(micros / 1000), static_cast<long long>(micros % 1000));
    std::fflush(stderr);
}

}
