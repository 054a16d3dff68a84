#pragma once

// The one error of the printer access layer. Its debug text is what the page
// receives when a print command fails, so it is built here, in one place.

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace korvane::printers {

enum class PrinterFailureKind { FileFailure, PrintFailure, GenericFailure, ConverterFailure, JobFailure };

char const* failure_kind_name(PrinterFailureKind kind);

// The call stack where an error was built, or the mark that none was taken.
// Capture costs something, so it happens only when the process was started
// with KORVANE_BACKTRACE set (to anything but "0"); the variable is read once.
class Backtrace {
public:
    static Backtrace capture();
    static Backtrace disabled() { return Backtrace {}; }

    bool captured() const { return m_captured; }
    std::vector<std::string> const& frames() const { return m_frames; }
    // "<disabled>", or the frames as a bracketed list of quoted texts.
    std::string debug_text() const;

private:
    Backtrace() = default;
    bool m_captured { false };
    std::vector<std::string> m_frames;
};

// True when this process captures backtraces (decided once, on first use).
bool backtrace_capture_enabled();

struct PrintersError {
    std::string message;
    PrinterFailureKind failure;
    Backtrace backtrace;

    // Builds the error and takes the backtrace under the process's setting.
    static PrintersError make(std::string message, PrinterFailureKind failure);

    // PrintersError { message: "...", failure: Kind, backtrace: <disabled> }
    std::string debug_text() const;
};

// `text` in double quotes, with backslashes, quotes and control characters escaped.
std::string quoted_debug_text(std::string_view text);

// An operating-system error: its description, then " (os error N)".
PrintersError printers_error_from_display(std::error_code error, PrinterFailureKind failure);
// Any other I/O error: its display text as the message.
PrintersError printers_error_from_display(std::string display_text, PrinterFailureKind failure);

}
