#pragma once

// Marks of the start-up phases, for the start-up benchmark. Written to the
// standard error stream, one line each ("korvane-startup <phase> <ms>", the
// time in milliseconds since the Unix epoch), only when the process was
// started with KORVANE_STARTUP_TRACE=1; otherwise nothing is written.

#include <string_view>

namespace korvane::shell {

// Thread: any.
bool startup_trace_enabled();
void startup_mark(std::string_view phase);

}
