#pragma once

// What ShellExecuteW's answer means when it could not start the installer.
// Its codes of 32 and below are its own: some share their numbers with system
// error codes (2, 3, 5, 8, 11) but the rest (26 to 32) do not, and read as
// system codes they would name unrelated failures ("The process cannot access
// the file because it is being used by another process" for 32). Plain
// numbers, so the table builds and is tested on every platform.

#include <cstdint>
#include <optional>
#include <string>

namespace korvane::updater {

// The text for a ShellExecuteW result it documents as a failure, ending in
// "(shell error N)"; nothing for any other number (the caller then says what
// the system says for it).
std::optional<std::string> shell_execute_error_text(std::intptr_t result);

}
