#include <korvane/printers/ghostscript.hpp>

#include <cerrno>

namespace korvane::printers {

GhostscriptCommand ghostscript_command(GhostscriptOptions const& options)
{
    // Only an absent setting takes its default: a present but empty device
    // still goes to Ghostscript as "-sDEVICE=", and Ghostscript judges it.
    GhostscriptCommand command;
    command.program = options.program ? *options.program : std::string(default_ghostscript_program);
    std::string const device = options.device ? *options.device : std::string(default_ghostscript_device);
    std::uint32_t const dpi = options.dpi ? *options.dpi : default_ghostscript_dpi;

    // -dSAFER keeps the document's own PostScript away from the host's files;
    // the output goes to standard output, so no file name is ever built.
    command.arguments = {
        "-q",
        "-dSAFER",
        "-dBATCH",
        "-dNOPAUSE",
        "-sDEVICE=" + device,
        "-r" + std::to_string(dpi),
        "-sOutputFile=%stdout",
        "-",
    };
    return command;
}

std::string ghostscript_exit_message(std::int32_t exit_code)
{
    return "Ghostscript exit with code " + std::to_string(exit_code);
}

std::int32_t signed_exit_code(std::uint32_t exit_code)
{
    // Two's complement on every platform we build for (and guaranteed by C++20).
    return static_cast<std::int32_t>(exit_code);
}

Result<std::vector<std::uint8_t>, PrintersError> ghostscript_to_png(ChildProcessRunner& runner,
    std::optional<GhostscriptOptions> const& converter, std::span<const std::uint8_t> document)
{
    if (!converter)
        return std::vector<std::uint8_t>(document.begin(), document.end());

    auto const command = ghostscript_command(*converter);
    auto outcome = runner.run(command.program, command.arguments, document);
    if (!outcome)
        return Error { std::move(outcome).error() };

    // Ghostscript's diagnostics on standard error are dropped either way: the
    // page only ever sees the exit code.
    if (outcome->exit_code != 0)
        return Error { PrintersError::make(ghostscript_exit_message(outcome->exit_code), PrinterFailureKind::ConverterFailure) };
    return std::move(outcome->standard_output);
}

Result<std::vector<std::uint8_t>, PrintersError> ghostscript_to_png(
    std::optional<GhostscriptOptions> const& converter, std::span<const std::uint8_t> document)
{
    if (!converter)
        return std::vector<std::uint8_t>(document.begin(), document.end());
    return ghostscript_to_png(system_process_runner(), converter, document);
}

InputWrite classify_input_write(long result, int error_number)
{
    if (result > 0)
        return InputWrite::Progress;
    if (result == 0)
        return InputWrite::TookNothing;
    if (error_number == EINTR)
        return InputWrite::Interrupted;
    if (error_number == EAGAIN || error_number == EWOULDBLOCK)
        return InputWrite::Full;
    return InputWrite::Failed;
}

std::string quote_windows_argument(std::string_view argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(argument);

    // The child's parser reads 2n backslashes before a quote as n backslashes
    // and the quote as a delimiter, and 2n+1 as n backslashes and a literal
    // quote; backslashes anywhere else are literal.
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char const c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

std::string windows_command_line(std::string const& program, std::vector<std::string> const& arguments)
{
    // The program name is read up to the next quote, without escapes; a file
    // name cannot hold a quote, so plain quotes around it suffice.
    std::string line;
    if (program.empty() || program.find_first_of(" \t") != std::string::npos)
        line = "\"" + program + "\"";
    else
        line = program;
    for (auto const& argument : arguments) {
        line += ' ';
        line += quote_windows_argument(argument);
    }
    return line;
}

}
