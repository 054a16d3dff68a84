// The conversion's Windows runner with real children (run under Wine): a small
// stand-in program (win32_converter_standin.cpp) takes Ghostscript's place and
// reports its arguments, floods its outputs or ends with a chosen exit code.

#include <korvane/printers/ghostscript.hpp>

#include <gtest/gtest.h>

#ifndef NOMINMAX
#    define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace korvane::printers;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Converted = korvane::Result<Bytes, PrintersError>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string text_of(Bytes const& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string expected_error(std::string const& message)
{
    return "PrintersError { message: \"" + message + "\", failure: ConverterFailure, backtrace: <disabled> }";
}

std::wstring wide(std::string const& text)
{
    auto const units = string_to_wide(text);
    return std::wstring(units.begin(), units.end());
}

// A fresh folder under the system's temporary folder; the test removes it.
fs::path make_temporary_folder()
{
    auto const base = fs::temp_directory_path();
    for (DWORD attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("korvane-gs-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()) + "-" + std::to_string(attempt));
        if (fs::create_directory(candidate))
            return candidate;
    }
    throw std::runtime_error("cannot create a temporary folder");
}

fs::path own_folder()
{
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return fs::path(path).parent_path();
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

// The bytes the stand-in's flood=N writes to each output.
Bytes flood_bytes(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>('a' + i % (64 * 1024) % 26);
    return bytes;
}

// Wine now and then fails a start as a whole: CreateProcessW answers
// "Internal error" (1359) for a child that died while it started, about once
// in a few thousand starts, whatever the child inherits (measured alike with
// the handles inherited wholesale and with only the pipes). Windows does not.
// Such a start left nothing behind, and is made again, twice at most; every
// other failure counts.
Converted convert_started(GhostscriptOptions const& options, Bytes const& document)
{
    for (int attempt = 1;; ++attempt) {
        auto converted = ghostscript_to_png(options, document);
        if (converted.has_value() || attempt == 3 || !converted.error().message.ends_with(" (os error 1359)"))
            return converted;
    }
}

class Win32Ghostscript : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = make_temporary_folder();
        m_standin = own_folder() / "printers_converter_standin.exe";
        ASSERT_TRUE(fs::exists(m_standin)) << m_standin.string();
    }
    void TearDown() override
    {
        SetEnvironmentVariableW(L"KORVANE_STANDIN", nullptr);
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // The stand-in copied to `relative` under this test's folder.
    fs::path install(fs::path const& relative) const
    {
        auto const target = m_folder / relative;
        fs::create_directories(target.parent_path());
        fs::copy_file(m_standin, target, fs::copy_options::overwrite_existing);
        return target;
    }

    // One conversion with the stand-in told `behaviour`, on a thread of its
    // own so that a stalled conversion fails the test instead of hanging it.
    static Converted convert(std::string const& behaviour, std::optional<std::string> program, Bytes const& document,
        std::optional<std::string> device = std::nullopt, std::optional<std::uint32_t> dpi = std::nullopt)
    {
        SetEnvironmentVariableW(L"KORVANE_STANDIN", wide(behaviour).c_str());
        GhostscriptOptions const options { std::move(program), std::move(device), dpi };
        auto running = std::async(std::launch::async, [&] { return convert_started(options, document); });
        if (running.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            ADD_FAILURE() << "the conversion did not end within 120 s (" << behaviour << ")";
            std::fflush(nullptr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
        return running.get();
    }

    std::string standin() const { return m_standin.string(); }

    fs::path m_folder;
    fs::path m_standin;
};

TEST_F(Win32Ghostscript, TheDefaultProgramIsFoundOnThePathAndGetsTheEightArguments)
{
    auto const installed = install("bin/gswin64c.exe");
    DWORD const size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring previous(size, L'\0');
    previous.resize(GetEnvironmentVariableW(L"PATH", previous.data(), size));
    SetEnvironmentVariableW(L"PATH", (installed.parent_path().wstring() + L";" + previous).c_str());
    auto const converted = convert("out=args", std::nullopt, bytes_of("%!PS\n"));
    SetEnvironmentVariableW(L"PATH", previous.c_str());

    ASSERT_TRUE(converted.has_value()) << converted.error().debug_text();
    EXPECT_EQ(text_of(*converted), "8\n-q\n-dSAFER\n-dBATCH\n-dNOPAUSE\n-sDEVICE=png16m\n-r500\n-sOutputFile=%stdout\n-\n");
}

TEST_F(Win32Ghostscript, EveryArgumentArrivesWholeAndUnchanged)
{
    // Under a folder with a space, as in "Program Files".
    auto const program = install("Program Files/gs/bin/gswin64c.exe").string();
    struct Case {
        std::string device;
        std::uint32_t dpi;
    };
    Case const cases[] = {
        { "png16m", 0 },
        { "", 4294967295u },
        { "a b\tc", 72 },
        { "say \"hi\" & exit | more", 300 },
        { "C:\\Some Folder\\", 300 },
        { "back\\\\\"slash\\", 300 },
        { "Kassenbon \xE2\x80\x94 K\xC3\xBC" "che \xE2\x98\x95", 203 },
    };
    for (auto const& c : cases) {
        auto const converted = convert("out=args", program, bytes_of("%!PS\n"), c.device, c.dpi);
        ASSERT_TRUE(converted.has_value()) << c.device << ": " << converted.error().debug_text();
        EXPECT_EQ(text_of(*converted),
            "8\n-q\n-dSAFER\n-dBATCH\n-dNOPAUSE\n-sDEVICE=" + c.device + "\n-r" + std::to_string(c.dpi) + "\n-sOutputFile=%stdout\n-\n")
            << c.device;
    }
}

TEST_F(Win32Ghostscript, BothOutputsAreDrainedWhileTheDocumentIsWritten)
{
    // The child fills both pipes before it reads a byte, then echoes its input:
    // a host that wrote the whole document first, or read one output to its
    // end before the other, would wait forever.
    std::size_t const flood = 4 * 1024 * 1024 + 5;
    auto const document = pseudo_random_bytes(8 * 1024 * 1024 + 17);
    auto const converted = convert("flood=" + std::to_string(flood) + " out=echo", standin(), document);
    ASSERT_TRUE(converted.has_value()) << converted.error().debug_text();
    Bytes expected = flood_bytes(flood);
    expected.insert(expected.end(), document.begin(), document.end());
    ASSERT_EQ(converted->size(), expected.size());
    EXPECT_TRUE(*converted == expected);
}

TEST_F(Win32Ghostscript, TheExitCodeDecidesAndStandardErrorIsDropped)
{
    struct Case {
        std::string behaviour;
        std::optional<std::string> output;
        std::optional<std::string> message;
    };
    Case const cases[] = {
        { "out=count err=noise", "5", std::nullopt },
        { "err=Error:/undefined", "", std::nullopt },
        { "", "", std::nullopt },
        { "out=count err=Error:/undefined exit=1", std::nullopt, "Ghostscript exit with code 1" },
        { "exit=255", std::nullopt, "Ghostscript exit with code 255" },
        { "exit=4294967295", std::nullopt, "Ghostscript exit with code -1" },
        { "exit=2147483648", std::nullopt, "Ghostscript exit with code -2147483648" },
    };
    for (auto const& c : cases) {
        auto const converted = convert(c.behaviour, standin(), bytes_of("%!PS\n"));
        if (c.output) {
            ASSERT_TRUE(converted.has_value()) << c.behaviour << ": " << converted.error().debug_text();
            EXPECT_EQ(text_of(*converted), *c.output) << c.behaviour;
        } else {
            ASSERT_FALSE(converted.has_value()) << c.behaviour;
            EXPECT_EQ(converted.error().debug_text(), expected_error(*c.message)) << c.behaviour;
        }
    }
}

TEST_F(Win32Ghostscript, AnEmptyDocumentClosesTheInputAtOnce)
{
    auto const converted = convert("out=count", standin(), {});
    ASSERT_TRUE(converted.has_value()) << converted.error().debug_text();
    EXPECT_EQ(text_of(*converted), "0");
}

TEST_F(Win32Ghostscript, AProgramThatIsNotThereIsNotFound)
{
    std::string const missing_folder = (m_folder / "missing" / "gswin64c.exe").string();
    for (std::string const& program : { std::string("korvane-no-such-converter.exe"), std::string("korvane-no-such-converter"), missing_folder, std::string() }) {
        auto const converted = convert("out=args", program, bytes_of("%!PS\n"));
        ASSERT_FALSE(converted.has_value()) << program;
        EXPECT_EQ(converted.error().debug_text(), expected_error("program not found")) << program;
    }
    // Ghostscript itself is not installed in the test prefix.
    auto const default_program = convert("out=args", std::nullopt, bytes_of("%!PS\n"));
    ASSERT_FALSE(default_program.has_value());
    EXPECT_EQ(default_program.error().debug_text(), expected_error("program not found"));
}

TEST_F(Win32Ghostscript, ConversionsOnOtherThreadsDoNotHoldEachOthersPipes)
{
    // Children that stay alive until the test lets them go are started while
    // quick conversions start theirs on other threads. A long-lived child that
    // inherited a quick conversion's pipe ends would keep that conversion
    // waiting for an end of stream that only comes when the long-lived child
    // exits.
    auto const release = m_folder / "release";
    auto const held_program = install("held/held-converter.exe").string();
    auto const quick_program = install("quick/quick-converter.exe").string();
    SetEnvironmentVariableW(L"KORVANE_STANDIN_held-converter", wide("hold=" + release.string() + " out=count").c_str());
    SetEnvironmentVariableW(L"KORVANE_STANDIN_quick-converter", L"out=echo");
    auto const document = bytes_of("%!PS\n");


    int const threads = 4;
    int const rounds = 6;
    std::vector<std::future<Converted>> held;
    // Each quick thread's failed rounds, said: a held pipe shows as a time-out
    // below, anything else here by its text.
    std::vector<std::future<std::vector<std::string>>> quick;
    for (int i = 0; i < threads; ++i) {
        quick.push_back(std::async(std::launch::async, [&] {
            std::vector<std::string> failed;
            for (int round = 0; round < rounds; ++round) {
                auto const converted = convert_started(GhostscriptOptions { quick_program, std::nullopt, std::nullopt }, document);
                if (!converted.has_value())
                    failed.push_back(converted.error().debug_text());
                else if (*converted != document)
                    failed.push_back("echoed \"" + text_of(*converted) + "\"");
            }
            return failed;
        }));
        held.push_back(std::async(std::launch::async, [&] {
            return convert_started(GhostscriptOptions { held_program, std::nullopt, std::nullopt }, document);
        }));
    }

    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool quick_ended = true;
    for (auto& each : quick)
        quick_ended = each.wait_until(deadline) == std::future_status::ready && quick_ended;
    // Let the held children go either way, so that nothing is left waiting.
    std::ofstream(release) << "go";
    EXPECT_TRUE(quick_ended) << "a quick conversion waited for a child it never started";
    for (auto& each : quick)
        for (auto const& failure : each.get())
            ADD_FAILURE() << "a quick conversion failed: " << failure;
    for (auto& each : held) {
        auto const converted = each.get();
        ASSERT_TRUE(converted.has_value()) << converted.error().debug_text();
        EXPECT_EQ(text_of(*converted), "5");
    }
    SetEnvironmentVariableW(L"KORVANE_STANDIN_held-converter", nullptr);
    SetEnvironmentVariableW(L"KORVANE_STANDIN_quick-converter", nullptr);
}

// Ghostscript runs without a console window (the program is a windowed one:
// each conversion would flash one up; Wine shows none either way), and
// inherits nothing of the host's but its three pipe ends, though the host
// holds other handles that may be inherited.
TEST_F(Win32Ghostscript, TheChildHasNoConsoleAndInheritsOnlyItsPipes)
{
    SECURITY_ATTRIBUTES inheritable { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
    HANDLE const event = CreateEventW(&inheritable, TRUE, TRUE, nullptr);
    ASSERT_NE(event, nullptr);
    auto const converted = convert("out=surroundings probe=" + std::to_string(reinterpret_cast<std::uintptr_t>(event)), standin(), bytes_of("%!PS\n"));
    CloseHandle(event);
    ASSERT_TRUE(converted.has_value()) << converted.error().debug_text();
    EXPECT_EQ(text_of(*converted), "");
}

TEST_F(Win32Ghostscript, AChildThatStopsReadingFailsTheWriteWithoutBeingAwaited)
{
    // The child closes its input and then keeps its outputs open until the
    // test lets it go: the failed write must end the conversion by itself.
    auto const release = m_folder / "release";
    auto const converted = convert("noread hold=" + release.string() + " out=count", standin(), pseudo_random_bytes(4 * 1024 * 1024));
    std::ofstream(release) << "go";
    ASSERT_FALSE(converted.has_value());
    EXPECT_EQ(converted.error().failure, PrinterFailureKind::ConverterFailure);
    // The system's text and code for a pipe with no reader: ERROR_BROKEN_PIPE
    // under Wine, ERROR_NO_DATA on Windows.
    auto const& message = converted.error().message;
    EXPECT_TRUE(message.ends_with(" (os error 109)") || message.ends_with(" (os error 232)")) << message;

    // The host lives on and the next conversion works as before.
    auto const again = convert("out=echo", standin(), bytes_of("again"));
    ASSERT_TRUE(again.has_value()) << again.error().debug_text();
    EXPECT_EQ(text_of(*again), "again");
}

}
