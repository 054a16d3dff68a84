// The Ghostscript runner on Windows (CreateProcessW and pipes, run under Wine) with a
// stand-in converter program whose behaviour the device argument picks.

#include <korvane/printers/ghostscript.hpp>
#include <korvane/printers/printers.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korvane::printers;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string text_of(Bytes const& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string expected_error(std::string const& message)
{
    return "PrintersError { message: \"" + message + "\", failure: ConverterFailure, backtrace: <disabled> }";
}

korvane::Result<Bytes, PrintersError> convert(std::string const& device, Bytes const& document,
    std::string const& program = KORVANE_CONVERTER_STANDIN)
{
    return ghostscript_to_png(GhostscriptOptions { program, device, 203u }, document);
}

Bytes pseudo_random_bytes(std::size_t size)
{
    Bytes bytes(size);
    std::uint32_t state = 0x2545F491;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state);
    }
    return bytes;
}

TEST(Win32GhostscriptChild, ArgumentsArriveOneByOneWithQuotesBackslashesAndSpaces)
{
    std::string const device = "args \"quoted\" back\\slash\\ trailing\\\\ Kasse Süd";
    auto const converted = convert(device, bytes_of("%!PS\n"));
    ASSERT_TRUE(converted.has_value()) << converted.error().debug_text();
    EXPECT_EQ(text_of(*converted), "8\n-q\n-dSAFER\n-dBATCH\n-dNOPAUSE\n-sDEVICE=" + device + "\n-r203\n-sOutputFile=%stdout\n-\n");
}

TEST(Win32GhostscriptChild, ExitCodeDecidesAndStandardErrorIsDropped)
{
    struct Case {
        std::string device;
        std::optional<std::string> output;
        std::optional<std::string> message;
    };
    Case const cases[] = {
        { "exit-0", "out", std::nullopt },
        { "exit-1", std::nullopt, "Ghostscript exit with code 1" },
        { "exit-255", std::nullopt, "Ghostscript exit with code 255" },
        // A Windows exit code is 32-bit unsigned, read as signed.
        { "exit-4294967295", std::nullopt, "Ghostscript exit with code -1" },
    };
    for (auto const& c : cases) {
        auto const converted = convert(c.device, bytes_of("%!PS\n"));
        if (c.output) {
            ASSERT_TRUE(converted.has_value()) << c.device << converted.error().debug_text();
            EXPECT_EQ(text_of(*converted), *c.output) << c.device;
        } else {
            ASSERT_FALSE(converted.has_value()) << c.device;
            EXPECT_EQ(converted.error().debug_text(), expected_error(*c.message)) << c.device;
        }
    }
}

TEST(Win32GhostscriptChild, AProgramThatIsNotThereIsNotFound)
{
    for (std::string const program : { "korvane-no-such-converter", "C:\\korvane-missing\\gswin64c.exe" }) {
        auto const converted = convert("args", bytes_of("%!PS\n"), program);
        ASSERT_FALSE(converted.has_value()) << program;
        EXPECT_EQ(converted.error().debug_text(), expected_error("program not found")) << program;
    }
}

TEST(Win32GhostscriptChild, BothPipesAreDrainedWhileTheDocumentIsWritten)
{
    // The child floods standard error before it reads a byte, then echoes its input.
    auto const document = pseudo_random_bytes(8 * 1024 * 1024 + 17);
    auto const converted = convert("flood", document);
    ASSERT_TRUE(converted.has_value()) << converted.error().debug_text();
    EXPECT_TRUE(*converted == document);

    auto const counted = convert("count", {});
    ASSERT_TRUE(counted.has_value()) << counted.error().debug_text();
    EXPECT_EQ(text_of(*counted), "0\n");
}

TEST(Win32GhostscriptChild, AChildThatQuitsBeforeReadingFailsAndTheNextRunWorks)
{
    auto const converted = convert("quit", pseudo_random_bytes(4 * 1024 * 1024));
    ASSERT_FALSE(converted.has_value());
    EXPECT_EQ(converted.error().failure, PrinterFailureKind::ConverterFailure);
    EXPECT_NE(converted.error().message.find("(os error "), std::string::npos) << converted.error().message;
    auto const again = convert("count", bytes_of("again"));
    ASSERT_TRUE(again.has_value()) << again.error().debug_text();
    EXPECT_EQ(text_of(*again), "5\n");
}

}
