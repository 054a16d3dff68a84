#pragma once

// Passing a document through Ghostscript's console program before it is
// printed. The child gets the document on its standard input and writes the
// rendered pages to its standard output; those bytes replace the document as
// the data of the spooler job.
//
// What decides something (settings, argument list, exit-code text, command
// line quoting) is plain functions here; starting the child and moving the
// bytes sits behind `ChildProcessRunner`, with one implementation per
// platform (posix.ghostscript.cpp, win32.ghostscript.cpp).
//
// Thread: the caller's; a conversion blocks it until the child has exited.

#include <korvane/printers/printers.hpp>
#include <korvane/printers/printers_error.hpp>
#include <korvane/result.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::printers {

// The console program of the platform's Ghostscript, found by the program search.
#if defined(_WIN32)
inline constexpr char default_ghostscript_program[] = "gswin64c.exe";
#else
inline constexpr char default_ghostscript_program[] = "gs";
#endif
// 24-bit colour PNG pages.
inline constexpr char default_ghostscript_device[] = "png16m";
inline constexpr std::uint32_t default_ghostscript_dpi = 500;

// The texts a conversion fails with, apart from the system's own error texts.
inline constexpr char program_not_found_message[] = "program not found";
inline constexpr char short_write_message[] = "failed to write whole buffer";

// The program to start and its arguments (without the program itself).
struct GhostscriptCommand {
    std::string program;
    std::vector<std::string> arguments;
};

// Settles absent settings to their defaults (a present one is used as is, also
// when empty) and builds the eight arguments, in their fixed order.
GhostscriptCommand ghostscript_command(GhostscriptOptions const& options);

// "Ghostscript exit with code N", N in signed decimal.
std::string ghostscript_exit_message(std::int32_t exit_code);

// A Windows exit code (32-bit unsigned) read as signed: 4294967295 is -1.
std::int32_t signed_exit_code(std::uint32_t exit_code);

// What a child left behind once it has exited.
struct ChildOutcome {
    std::int32_t exit_code { 0 };
    std::vector<std::uint8_t> standard_output;
    std::vector<std::uint8_t> standard_error;
};

// Starts a program with its standard streams on pipes, feeds it `input`,
// closes its input, drains both outputs together and waits for it, without a
// time-out. The child inherits the environment and working directory as they
// are; arguments reach it one by one, never through a shell. Any failure on
// the way (start, write, wait) is a ConverterFailure with its text.
class ChildProcessRunner {
public:
    virtual ~ChildProcessRunner() = default;
    ChildProcessRunner(ChildProcessRunner const&) = delete;
    ChildProcessRunner& operator=(ChildProcessRunner const&) = delete;

    Result<ChildOutcome, PrintersError> run(std::string const& program, std::vector<std::string> const& arguments,
        std::span<const std::uint8_t> input)
    {
        return run_impl(program, arguments, input);
    }

protected:
    ChildProcessRunner() = default;
    virtual Result<ChildOutcome, PrintersError> run_impl(std::string const& program,
        std::vector<std::string> const& arguments, std::span<const std::uint8_t> input)
        = 0;
};

// The platform's runner; keeps nothing between calls, usable from any thread.
ChildProcessRunner& system_process_runner();

// The conversion over a given runner. No converter: a copy of the document and
// no child. Otherwise Ghostscript's standard output when it exits with 0, and
// a ConverterFailure for any other exit code or a failure of the runner.
Result<std::vector<std::uint8_t>, PrintersError> ghostscript_to_png(ChildProcessRunner& runner,
    std::optional<GhostscriptOptions> const& converter, std::span<const std::uint8_t> document);

// How one write(2) to the child's input went, from its result and errno.
enum class InputWrite {
    Progress,    // some bytes were taken
    Interrupted, // a signal came first: write again
    Full,        // the pipe is full: wait until it drains
    TookNothing, // zero bytes taken: the write cannot go on
    Failed,      // an error: the conversion ends with its text
};
InputWrite classify_input_write(long result, int error_number);

// The command line CreateProcessW gets: each argument quoted so that the
// child's standard argument parsing gives back exactly the same arguments.
std::string windows_command_line(std::string const& program, std::vector<std::string> const& arguments);
// One argument in that quoting.
std::string quote_windows_argument(std::string_view argument);

}
