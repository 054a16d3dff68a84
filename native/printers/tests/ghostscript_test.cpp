// The conversion's decisions, over a runner that starts nothing.

#include <korvane/printers/ghostscript.hpp>

#include <gtest/gtest.h>

#include <cerrno>

using namespace korvane::printers;
using korvane::Error;
using korvane::Result;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Arguments = std::vector<std::string>;

// Records what it was asked to start and answers what the test set up.
class RecordingRunner final : public ChildProcessRunner {
public:
    // The input arrives as a view of someone else's bytes, so a call keeps its own copy that can
    // be compared after the conversion has returned.
    struct Call {
        std::string program;
        Arguments arguments;
        Bytes input;
    };
    std::vector<Call> calls;
    // When set, this wins over the outcome.
    std::optional<PrintersError> failure;
    // Tests that leave this untouched expect a successful conversion, so a default outcome has to
    // carry exit code 0.
    ChildOutcome outcome;

private:
    Result<ChildOutcome, PrintersError> run_impl(std::string const& program, Arguments const& arguments,
        std::span<const std::uint8_t> input) override
    {
        // The call is recorded before the failure is answered, so a run that fails is still
        // counted.
        calls.push_back({ program, arguments, Bytes(input.begin(), input.end()) });
        if (failure)
            return Error { *failure };
        return outcome;
    }
};

// The NUL and the 0xFF are there to expose any handling as text: a copy that stopped at the NUL
// would hold 4 bytes instead of 7.
Bytes const document { '%', '!', 'P', 'S', 0x00, 0xFF, '\n' };

// Only the device and the resolution vary. The comparison is by position, so moving an argument
// breaks the tests as much as changing one.
Arguments arguments_with(std::string const& device_argument, std::string const& resolution_argument)
{
    return { "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", device_argument, resolution_argument, "-sOutputFile=%stdout", "-" };
}

}

TEST(Ghostscript, WithoutAConverterTheDocumentIsCopiedAndNothingStarts)
{
    RecordingRunner runner;
    // An empty document is a valid input here and comes back empty, not as an error.
    for (Bytes const& bytes : { document, Bytes {} }) {
        auto const converted = ghostscript_to_png(runner, std::nullopt, bytes);
        ASSERT_TRUE(converted.has_value());
        EXPECT_EQ(*converted, bytes);
    }
    EXPECT_TRUE(runner.calls.empty());
}

TEST(Ghostscript, SettingsBecomeTheProgramAndTheEightArguments)
{
    struct Case {
        GhostscriptOptions options;
        std::string program;
        Arguments arguments;
    };
    // No setting is checked or changed on the way: a device with a space stays one argument, a
    // resolution of 0 becomes -r0, and the largest 32-bit value is printed as unsigned, not as -1.
    Case const cases[] = {
        { {}, default_ghostscript_program, arguments_with("-sDEVICE=png16m", "-r500") },
        { { std::string("/opt/gs/bin/gs"), std::string("pbmraw"), 203u }, "/opt/gs/bin/gs", arguments_with("-sDEVICE=pbmraw", "-r203") },
        // Present but empty is used as is; only an absent setting defaults.
        { { std::string(""), std::string(""), std::nullopt }, "", arguments_with("-sDEVICE=", "-r500") },
        { { std::nullopt, std::string("png16m -sOutputFile=/tmp/x"), 0u }, default_ghostscript_program,
            arguments_with("-sDEVICE=png16m -sOutputFile=/tmp/x", "-r0") },
        { { std::nullopt, std::nullopt, 4294967295u }, default_ghostscript_program, arguments_with("-sDEVICE=png16m", "-r4294967295") },
    };
    for (auto const& c : cases) {
        RecordingRunner runner;
        auto const converted = ghostscript_to_png(runner, c.options, document);
        ASSERT_TRUE(converted.has_value());
        // Stops the test before calls[0] is read if nothing was started, and also catches a second
        // start.
        ASSERT_EQ(runner.calls.size(), 1u);
        EXPECT_EQ(runner.calls[0].program, c.program);
        EXPECT_EQ(runner.calls[0].arguments, c.arguments);
        EXPECT_EQ(runner.calls[0].input, document);
    }
}

TEST(Ghostscript, DefaultProgramIsThePlatformsConsoleGhostscript)
{
#if defined(_WIN32)
    EXPECT_STREQ(default_ghostscript_program, "gswin64c.exe");
#else
    EXPECT_STREQ(default_ghostscript_program, "gs");
#endif
}

TEST(Ghostscript, ExitCodeZeroAnswersStandardOutputAloneAnythingElseIsAConverterFailure)
{
    struct Case {
        std::int32_t exit_code;
        Bytes output;
        Bytes error_output;
        std::optional<std::string> message;
    };
    // The first case succeeds although standard error has text, and the third fails although
    // standard output has a byte. The exit code alone decides, and a failed run's output is
    // dropped.
    Case const cases[] = {
        { 0, { 0x89, 'P', 'N', 'G' }, { 'w', 'a', 'r', 'n' }, std::nullopt },
        { 0, {}, {}, std::nullopt },
        { 1, { 0x89 }, { 'E', 'r', 'r' }, "Ghostscript exit with code 1" },
        { 255, {}, {}, "Ghostscript exit with code 255" },
        { -1, {}, {}, "Ghostscript exit with code -1" },
    };
    for (auto const& c : cases) {
        RecordingRunner runner;
        runner.outcome = ChildOutcome { c.exit_code, c.output, c.error_output };
        auto const converted = ghostscript_to_png(runner, GhostscriptOptions {}, document);
        if (!c.message) {
            ASSERT_TRUE(converted.has_value());
            EXPECT_EQ(*converted, c.output);
            continue;
        }
        ASSERT_FALSE(converted.has_value());
        // Standard error never reaches the message.
        EXPECT_EQ(converted.error().debug_text(),
            "PrintersError { message: \"" + *c.message + "\", failure: ConverterFailure, backtrace: <disabled> }");
    }
}

TEST(Ghostscript, WindowsExitCodesReadAsSigned)
{
    EXPECT_EQ(signed_exit_code(0), 0);
    EXPECT_EQ(signed_exit_code(1), 1);
    EXPECT_EQ(signed_exit_code(2147483647u), 2147483647);
    // Codes from 2^31 up have 2^32 taken off: 2147483648 becomes -2147483648 and 4294967295
    // becomes -1. The minimum is written as a subtraction because 2147483648 does not fit in an
    // int before the minus is applied.
    EXPECT_EQ(signed_exit_code(2147483648u), -2147483647 - 1);
    EXPECT_EQ(ghostscript_exit_message(signed_exit_code(4294967295u)), "Ghostscript exit with code -1");
}

TEST(Ghostscript, ARunnerFailureIsAnsweredUnchanged)
{
    RecordingRunner runner;
    runner.failure = PrintersError::make(program_not_found_message, PrinterFailureKind::ConverterFailure);
    auto const converted = ghostscript_to_png(runner, GhostscriptOptions {}, document);
    ASSERT_FALSE(converted.has_value());
    // The runner's message comes through with no exit code wording around it, since no child ever
    // ran to give a code.
    EXPECT_EQ(converted.error().debug_text(),
        R"(PrintersError { message: "program not found", failure: ConverterFailure, backtrace: <disabled> })");
}

TEST(Ghostscript, InputWritesGoOnOnlyAfterProgressInterruptionOrAFullPipe)
{
    struct Case {
        long result;
        int error_number;
        InputWrite expected;
    };
    // The error number counts only when the result is negative: one byte written with a stale
    // EINTR is still progress. A result of 0 has its own answer, apart from a full pipe. EAGAIN
    // and EWOULDBLOCK are the same number on some systems, and both must mean full.
    Case const cases[] = {
        { 4096, 0, InputWrite::Progress },
        { 1, EINTR, InputWrite::Progress },
        { 0, 0, InputWrite::TookNothing },
        { -1, EINTR, InputWrite::Interrupted },
        { -1, EAGAIN, InputWrite::Full },
        { -1, EWOULDBLOCK, InputWrite::Full },
        { -1, EPIPE, InputWrite::Failed },
        { -1, EBADF, InputWrite::Failed },
    };
    for (auto const& c : cases)
        EXPECT_EQ(classify_input_write(c.result, c.error_number), c.expected) << c.result << ' ' << c.error_number;
}

TEST(Ghostscript, WindowsCommandLineKeepsEachArgumentWhole)
{
    struct Case {
        char const* argument;
        char const* quoted;
    };
    Case const cases[] = {
        { "-sDEVICE=png16m", "-sDEVICE=png16m" },
        { "", R"("")" },
        { "-sDEVICE=png 16m", R"("-sDEVICE=png 16m")" },
        { "tab\there", "\"tab\there\"" },
        { R"(say "hi")", R"("say \"hi\"")" },
        { R"(C:\path\)", R"(C:\path\)" },
        { R"(C:\my path\)", R"("C:\my path\\")" },
        { R"(a\"b)", R"("a\\\"b")" },
        { R"(x" -sOutputFile=C:\evil)", R"("x\" -sOutputFile=C:\evil")" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(quote_windows_argument(c.argument), c.quoted) << c.argument;

    // The program's path follows the same quoting as the arguments. With no arguments, as below,
    // no space is left at the end.
    EXPECT_EQ(windows_command_line("C:\\Program Files\\gs\\bin\\gswin64c.exe", { "-q", "-sDEVICE=a b", "-" }),
        R"("C:\Program Files\gs\bin\gswin64c.exe" -q "-sDEVICE=a b" -)");
    EXPECT_EQ(windows_command_line("gswin64c.exe", {}), "gswin64c.exe");
}
