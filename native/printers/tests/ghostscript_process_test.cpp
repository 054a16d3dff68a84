// The conversion with real children: small shell programs written by the tests
// stand in for Ghostscript where its exit codes, streams and arguments are
// under test, and Ghostscript itself renders the tiny documents made here.

#include <korvane/printers/fake_spooler.hpp>
#include <korvane/printers/ghostscript.hpp>
#include <korvane/printers/printers.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace korvane::printers;
using korvane::Result;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string text_of(Bytes const& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The message is pasted in unescaped, so this suits only messages without quotes or backslashes.
// It also expects a run in which no backtrace is captured.
std::string expected_error(std::string const& message)
{
    return "PrintersError { message: \"" + message + "\", failure: ConverterFailure, backtrace: <disabled> }";
}

// A private folder under the system's temporary folder, removed on every path.
class TemporaryFolder {
public:
    explicit TemporaryFolder(fs::path const& parent = fs::temp_directory_path())
    {
        std::string pattern = (parent / "korvane-gs-XXXXXX").string();
        // mkdtemp creates the folder and writes the chosen name over the X's in place, so it needs
        // a writable buffer, and the path is taken only afterwards. If this throws, the destructor
        // does not run, and there is no folder to remove.
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TemporaryFolder()
    {
        // The overload taking an error code does not report failures by throwing. An exception
        // leaving a destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    // A copy would own the same folder, and whichever object died first would delete it under the
    // other.
    TemporaryFolder(TemporaryFolder const&) = delete;
    TemporaryFolder& operator=(TemporaryFolder const&) = delete;
    fs::path const& path() const { return m_path; }

    // A shell program in this folder; `mode` 0700 makes it runnable.
    std::string program(std::string const& name, std::string const& body, fs::perms mode = fs::perms::owner_all) const
    {
        auto const file = m_path / name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement. Linux refuses to execute a file that is still open for writing ("Text file
        // busy").
        std::ofstream(file) << "#!/bin/sh\n" << body << '\n';
        // This replaces the whole mode rather than adding to it, so a mode without the execute bit
        // really gives a file that cannot be run.
        fs::permissions(file, mode);
        return file.string();
    }

private:
    fs::path m_path;
};

// Goes through the overload that takes no runner, so a real child is started. A device or
// resolution left out stays absent in the options and takes the converter's default.
Result<std::vector<std::uint8_t>, PrintersError> convert(std::string const& program, Bytes const& document,
    std::optional<std::string> device = std::nullopt, std::optional<std::uint32_t> dpi = std::nullopt)
{
    return ghostscript_to_png(GhostscriptOptions { program, std::move(device), dpi }, document);
}

// A xorshift generator with a fixed start, so every run gets the same bytes. The state must not
// start at zero, because zero shifts and xors to zero forever.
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

// A PostScript page of `width` x `height` points with one stroke on it.
Bytes postscript_page(int width, int height)
{
    // The stroke runs from 4 4 to four points short of the opposite corner: for 72 x 36 that is 68
    // 32. The subtraction binds tighter than the stream operator, so the result is what gets
    // printed.
    std::ostringstream text;
    text << "%!PS\n<< /PageSize [" << width << ' ' << height << "] >> setpagedevice\n"
         << "newpath 4 4 moveto " << width - 4 << ' ' << height - 4 << " lineto 2 setlinewidth stroke showpage\n";
    return bytes_of(text.str());
}

// A PDF of `pages` pages of 200 x 100 points, its cross-reference table counted out.
Bytes pdf_document(int pages)
{
    // An object's number is its index here plus one: 1 is the catalog, 2 the page tree, then each
    // page i takes 3 + 2i for itself and 4 + 2i for its content. With two pages the kids are "3 0
    // R 5 0 R ". The order of the pushes must keep to this numbering.
    std::vector<std::string> objects;
    std::string kids;
    for (int i = 0; i < pages; ++i)
        kids += std::to_string(3 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    for (int i = 0; i < pages; ++i) {
        // The line ends at height 30 on the first page and 50 on the second, so the pages differ
        // in content though not in size.
        std::string const stream = "20 20 m 180 " + std::to_string(30 + 20 * i) + " l S";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents " + std::to_string(4 + 2 * i) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
    }
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so the offset points at the first digit of its "n 0
        // obj" line, as the cross-reference table requires.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::size_t const xref = pdf.size();
    // The count is one more than the objects written, because entry 0 is the head of the free list
    // and has no object. The same total goes into /Size below.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto const offset : offsets) {
        // A table entry must be exactly 20 bytes: 10 digits, a space, 5 digits, a space, the
        // letter n, a space and a newline. With the closing NUL that is 21, which fits in 24.
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return bytes_of(pdf);
}

struct PngSize {
    std::uint32_t width;
    std::uint32_t height;
    bool operator==(PngSize const&) const = default;
};

// The size of every PNG image in a stream of PNG images laid end to end.
std::vector<PngSize> png_sizes(Bytes const& stream)
{
    // Walks the stream image by image and reads no pixel data. A stream that does not begin with
    // the signature, or has something else after an image, gives an empty list, so a comparison
    // with the expected sizes fails. An empty stream gives an empty list too.
    static constexpr std::uint8_t signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    // The reads use at(), so a stream cut short in a length or size field throws instead of
    // reading past the end.
    auto big_endian = [&](std::size_t at) {
        return std::uint32_t { stream.at(at) } << 24 | std::uint32_t { stream.at(at + 1) } << 16
            | std::uint32_t { stream.at(at + 2) } << 8 | std::uint32_t { stream.at(at + 3) };
    };
    std::vector<PngSize> sizes;
    std::size_t at = 0;
    while (at < stream.size()) {
        // The length test comes first: std::equal would otherwise run past the end when fewer than
        // eight bytes are left.
        if (stream.size() - at < 8 || !std::equal(std::begin(signature), std::end(signature), stream.begin() + static_cast<std::ptrdiff_t>(at)))
            return {};
        at += 8;
        // Chunks: length, type, data, CRC; IHDR first, IEND last.
        for (;;) {
            std::uint32_t const length = big_endian(at);
            std::string const type(stream.begin() + static_cast<std::ptrdiff_t>(at + 4), stream.begin() + static_cast<std::ptrdiff_t>(at + 8));
            // The chunk's data starts eight bytes after its length field, and in IHDR the width
            // comes first and the height four bytes later.
            if (type == "IHDR")
                sizes.push_back({ big_endian(at + 8), big_endian(at + 12) });
            // The length counts the data alone, so 12 is added for the length, type and CRC fields
            // of four bytes each. An IHDR with 13 bytes of data moves the position by 25.
            at += 12 + length;
            if (type == "IEND")
                break;
        }
    }
    return sizes;
}

}

TEST(GhostscriptChild, ArgumentsArriveOneByOneAndNoShellReadsThem)
{
    TemporaryFolder folder;
    // The program reads its input to the end first, since a child that quits early can make the
    // host's write fail. It then prints the argument count and each argument on its own line, so a
    // split or joined argument would change the output.
    auto const echo_arguments = folder.program("echo-arguments", "cat > /dev/null\nprintf '%s\\n' \"$#\" \"$@\"");
    // If a shell ever parsed this device name, the semicolon or the $(...) would create one of the
    // two files looked for below, and the spaces would split it into several arguments.
    std::string const hostile = "png16m; touch " + (folder.path() / "touched").string() + " $(touch " + (folder.path() / "substituted").string() + ") \"'`";
    auto const converted = convert(echo_arguments, bytes_of("%!PS\n"), hostile, 203u);
    ASSERT_TRUE(converted.has_value()) << converted.error().debug_text();
    EXPECT_EQ(text_of(*converted), "8\n-q\n-dSAFER\n-dBATCH\n-dNOPAUSE\n-sDEVICE=" + hostile + "\n-r203\n-sOutputFile=%stdout\n-\n");
    EXPECT_FALSE(fs::exists(folder.path() / "touched"));
    EXPECT_FALSE(fs::exists(folder.path() / "substituted"));
}

TEST(GhostscriptChild, InheritsTheEnvironmentAndWorkingFolder)
{
    TemporaryFolder folder;
    // pwd -P prints the path with symbolic links resolved, which is why the expected text uses the
    // canonical form of the folder.
    auto const report = folder.program("report", "cat > /dev/null\nprintf '%s|%s' \"$KORVANE_GS_PROBE\" \"$(pwd -P)\"");
    auto const previous = fs::current_path();
    fs::current_path(folder.path());
    setenv("KORVANE_GS_PROBE", "inherited", 1);
    auto const converted = convert(report, bytes_of("x"));
    // The variable and the working folder belong to the whole process, so both are put back before
    // the first ASSERT, which would leave the test at once on failure.
    unsetenv("KORVANE_GS_PROBE");
    fs::current_path(previous);
    ASSERT_TRUE(converted.has_value()) << converted.error().debug_text();
    EXPECT_EQ(text_of(*converted), "inherited|" + fs::canonical(folder.path()).string());
}

TEST(GhostscriptChild, ABareNameIsFoundOnThePath)
{
    TemporaryFolder folder;
    folder.program("korvane-fake-gs", "cat > /dev/null\nprintf found");
    // Copied into a string because the pointer from getenv may no longer be valid after setenv
    // changes the variable.
    std::string const previous = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The test's folder is put in front and the old value kept, since the script itself still has
    // to find cat.
    setenv("PATH", (folder.path().string() + ":" + previous).c_str(), 1);
    auto const converted = convert("korvane-fake-gs", bytes_of("x"));
    setenv("PATH", previous.c_str(), 1);
    ASSERT_TRUE(converted.has_value()) << converted.error().debug_text();
    EXPECT_EQ(text_of(*converted), "found");
}

TEST(GhostscriptChild, ProgramsThatCannotStartGiveTheirTexts)
{
    TemporaryFolder folder;
    // This file exists but has no execute bit, so the start fails with error 13 (EACCES) and keeps
    // the system's text, unlike the names that lead to no file.
    auto const not_runnable = folder.program("not-runnable", "exit 0", fs::perms::owner_read | fs::perms::owner_write);
    struct Case {
        std::string program;
        std::string message;
    };
    Case const cases[] = {
        { "korvane-no-such-converter", "program not found" },
        { (folder.path() / "missing" / "gs").string(), "program not found" },
        { "", "program not found" },
        { not_runnable, "Permission denied (os error 13)" },
    };
    for (auto const& c : cases) {
        auto const converted = convert(c.program, bytes_of("%!PS\n"));
        ASSERT_FALSE(converted.has_value()) << c.program;
        EXPECT_EQ(converted.error().debug_text(), expected_error(c.message)) << c.program;
    }
}

TEST(GhostscriptChild, ExitCodeDecidesAndStandardErrorIsDropped)
{
    TemporaryFolder folder;
    // Each case sets either the output or the message, and the loop picks its checks by whether an
    // output is present.
    struct Case {
        char const* body;
        std::optional<std::string> output;
        std::optional<std::string> message;
    };
    // $$ is the shell's own process number, so the last program kills itself with signal 9. The
    // expected 137 is 128 + 9, the way shells report such a death.
    Case const cases[] = {
        { "cat > /dev/null\nprintf out\nprintf noise >&2\nexit 0", "out", std::nullopt },
        { "cat > /dev/null\nprintf noise >&2\nexit 0", "", std::nullopt },
        { "cat > /dev/null\nexit 0", "", std::nullopt },
        { "cat > /dev/null\nprintf out\nprintf 'Error: /undefined' >&2\nexit 1", std::nullopt, "Ghostscript exit with code 1" },
        { "cat > /dev/null\nexit 255", std::nullopt, "Ghostscript exit with code 255" },
        // A child killed by a signal never passes for success.
        { "cat > /dev/null\nkill -9 $$", std::nullopt, "Ghostscript exit with code 137" },
    };
    int index = 0;
    for (auto const& c : cases) {
        auto const program = folder.program("child-" + std::to_string(index++), c.body);
        auto const converted = convert(program, bytes_of("%!PS\n"));
        if (c.output) {
            ASSERT_TRUE(converted.has_value()) << c.body << converted.error().debug_text();
            EXPECT_EQ(text_of(*converted), *c.output) << c.body;
        } else {
            ASSERT_FALSE(converted.has_value()) << c.body;
            EXPECT_EQ(converted.error().debug_text(), expected_error(*c.message)) << c.body;
        }
    }
}

TEST(GhostscriptChild, LargeDocumentsAndOutputsFlowWhileTheOtherStreamFills)
{
    // The child floods standard error before it reads a byte, then echoes its
    // input: a host that wrote the whole document first would wait forever.
    TemporaryFolder folder;
    // One mebibyte is more than a pipe holds by default on Linux, so head blocks until the host
    // drains standard error, and only then does cat start reading the document.
    auto const flood_then_echo = folder.program("flood-then-echo", "head -c 1048576 /dev/zero >&2\nexec cat");
    // 8 MiB and 17 bytes make 8388625, which is no multiple of a power-of-two buffer size, so
    // copying in such blocks leaves a short one at the end.
    auto const document = pseudo_random_bytes(8 * 1024 * 1024 + 17);
    auto const converted = convert(flood_then_echo, document);
    ASSERT_TRUE(converted.has_value()) << converted.error().debug_text();
    EXPECT_TRUE(*converted == document);
}

TEST(GhostscriptChild, AnEmptyDocumentClosesTheInputAtOnce)
{
    TemporaryFolder folder;
    // wc answers only at the end of its input, so a host that kept the pipe open would hang here.
    // tr removes the padding some versions of wc print before the number.
    auto const count = folder.program("count", "wc -c | tr -d ' '");
    auto const converted = convert(count, {});
    ASSERT_TRUE(converted.has_value()) << converted.error().debug_text();
    EXPECT_EQ(text_of(*converted), "0\n");
}

TEST(GhostscriptChild, AChildThatQuitsBeforeReadingFailsTheWriteAndTheHostLivesOn)
{
    TemporaryFolder folder;
    auto const quitter = folder.program("quitter", "exit 0");
    // Four mebibytes do not fit in a default pipe, so the write cannot finish by filling the
    // buffer and must meet the closed end. The child exits with 0, yet the failed write decides
    // the result.
    auto const converted = convert(quitter, pseudo_random_bytes(4 * 1024 * 1024));
    ASSERT_FALSE(converted.has_value());
    EXPECT_EQ(converted.error().debug_text(), expected_error("Broken pipe (os error 32)"));
    // Still here, so the broken pipe did not take the process down; the next
    // conversion works as before.
    auto const echo = folder.program("echo", "exec cat");
    auto const again = convert(echo, bytes_of("again"));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(text_of(*again), "again");
}

TEST(Ghostscript, DefaultsRenderPngAt500Dpi)
{
    // 72 x 36 points at 500 dpi: 500 x 250 pixels, in 24-bit colour PNG.
    auto const converted = ghostscript_to_png(GhostscriptOptions {}, postscript_page(72, 36));
    ASSERT_TRUE(converted.has_value()) << converted.error().debug_text();
    EXPECT_EQ(png_sizes(*converted), (std::vector<PngSize> { PngSize { 500, 250 } }));
    // The offsets count from the start of the stream: 8 bytes of signature, 4 of length, 4 of
    // type, 4 of width and 4 of height put the bit depth at 24 and the colour type at 25.
    EXPECT_EQ(converted->at(25), 2) << "colour type: truecolour";
    EXPECT_EQ(converted->at(24), 8) << "bit depth";
}

TEST(Ghostscript, EveryPdfPageBecomesOnePngAtTheAskedResolution)
{
    auto const converted = convert("gs", pdf_document(2), std::nullopt, 36u);
    ASSERT_TRUE(converted.has_value()) << converted.error().debug_text();
    // A point is 1/72 inch, so 200 x 100 points at 36 dpi give 200 * 36 / 72 = 100 by 50 pixels,
    // once per page.
    EXPECT_EQ(png_sizes(*converted), (std::vector<PngSize> { { 100, 50 }, { 100, 50 } }));
}

TEST(Ghostscript, TheDeviceChoosesTheOutputFormat)
{
    auto const converted = convert("gs", postscript_page(144, 72), std::string("pbmraw"), 100u);
    ASSERT_TRUE(converted.has_value()) << converted.error().debug_text();
    // "P4", Ghostscript's comment line, the size, then one bit per pixel with
    // rows padded to whole bytes.
    std::string const text = text_of(*converted);
    EXPECT_EQ(text.rfind("P4\n", 0), 0u);
    auto const size_line = text.find("\n200 100\n");
    ASSERT_NE(size_line, std::string::npos);
    // The size line with its two newlines is 9 characters, and what follows is pixel data. 144 x
    // 72 points at 100 dpi are 200 x 100 pixels: 200 / 8 = 25 bytes a row, 100 rows, 2500 bytes.
    EXPECT_EQ(text.size() - (size_line + 9), 25u * 100u);
}

TEST(Ghostscript, DocumentErrorsAndUnknownDevicesEndWithTheExitCode)
{
    struct Case {
        Bytes document;
        std::optional<std::string> device;
    };
    // A faulty document, an unknown device and an empty device name. The empty one is passed on as
    // it is and does not fall back to the default device.
    Case const cases[] = {
        { bytes_of("%!PS\nkorvane_undefined_operator\n"), std::nullopt },
        { postscript_page(72, 36), std::string("korvane-no-such-device") },
        { postscript_page(72, 36), std::string("") },
    };
    for (auto const& c : cases) {
        auto const converted = convert("gs", c.document, c.device, 20u);
        ASSERT_FALSE(converted.has_value());
        EXPECT_EQ(converted.error().failure, PrinterFailureKind::ConverterFailure);
        // Only the start of the message is fixed here, so the cases may end with different codes.
        // The next check rules out a zero reported as a failure.
        EXPECT_EQ(converted.error().message.rfind("Ghostscript exit with code ", 0), 0u) << converted.error().message;
        EXPECT_NE(converted.error().message, "Ghostscript exit with code 0");
    }
}

TEST(Ghostscript, TheDocumentsOwnCodeCannotWriteTheHostsFiles)
{
    // Ghostscript lets documents write in its temporary folder, so that one is
    // pointed elsewhere and the probe lives in a folder of its own.
    TemporaryFolder ghostscript_temporary;
    TemporaryFolder folder;
    auto const target = folder.path() / "written-by-document";
    // The document asks PostScript's file operator to open the target for writing. Under -dSAFER
    // that is refused, which ends the run with an error, so both the failed result and the absent
    // file are checked.
    auto const document = bytes_of("%!PS\n(" + target.string() + ") (w) file closefile\nshowpage\n");
    std::string const previous = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", ghostscript_temporary.path().c_str(), 1);
    auto const converted = convert("gs", document, std::nullopt, 10u);
    // An unset and an empty TMPDIR look the same in the saved string, and both end up unset.
    if (previous.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", previous.c_str(), 1);
    EXPECT_FALSE(converted.has_value());
    EXPECT_FALSE(fs::exists(target));
}

TEST(PrintDocument, AConvertedJobCarriesGhostscriptsOutput)
{
    PrinterInfo printer;
    printer.name = printer.system_name = "Label";
    FakeSpooler spooler({ printer });
    auto const document = pdf_document(1);
    PrintJobOptions const options { std::string("Label job"), {}, GhostscriptOptions { std::string("gs"), std::nullopt, 72u } };

    auto const job = print_document(spooler, "Label", document, options);
    ASSERT_TRUE(job.has_value()) << job.error().debug_text();
    // The same document and settings are converted a second time without the spooler, to compare
    // the printed page byte for byte. This relies on Ghostscript giving the same bytes for the
    // same input.
    auto const direct = convert("gs", document, std::nullopt, 72u);
    ASSERT_TRUE(direct.has_value());

    ASSERT_EQ(spooler.documents().size(), 1u);
    auto const& received = spooler.documents()[0];
    EXPECT_EQ(received.document_name, "Label job");
    EXPECT_EQ(received.data_type, "RAW");
    ASSERT_EQ(received.pages.size(), 1u);
    // At 72 dpi one point is one pixel, so the page's 200 x 100 points become the size in pixels.
    EXPECT_EQ(png_sizes(received.pages[0]), (std::vector<PngSize> { PngSize { 200, 100 } }));
    EXPECT_TRUE(received.pages[0] == *direct);
    EXPECT_EQ(spooler.open_handles(), 0u);
}

TEST(PrintDocument, AFailedGhostscriptRunMakesNoSpoolerCall)
{
    PrinterInfo printer;
    printer.name = printer.system_name = "Label";
    FakeSpooler spooler({ printer });
    PrintJobOptions const options { std::string("Label job"), {}, GhostscriptOptions { std::string("gs"), std::nullopt, 20u } };
    auto const job = print_document(spooler, "Label", bytes_of("%!PS\nkorvane_undefined_operator\n"), options);
    ASSERT_FALSE(job.has_value());
    EXPECT_EQ(job.error().debug_text(), expected_error("Ghostscript exit with code 1"));
    // The conversion comes before the printer is opened, so a failed one leaves no handle to close
    // and no job to cancel.
    EXPECT_TRUE(spooler.calls().empty());
}
