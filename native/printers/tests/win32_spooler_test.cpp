// The Win32 spooler on the real Windows API (run under Wine) against a private cupsd
// whose raw queues end in loopback listeners (see win32-spooler-sandbox.sh).

#include <korvane/printers/printers.hpp>
#include <korvane/printers/spooler.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace korvane::printers;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the variable anew on each call. The empty fallback keeps a null pointer out of the path,
// and the fixture skips its tests before that case can arise.
std::filesystem::path received_folder(std::string const& queue)
{
    char const* folder = std::getenv("CUPS_SANDBOX_RECEIVED");
    return std::filesystem::path(folder != nullptr ? folder : "") / queue;
}

// The connections the queue's listener has completed, waiting up to 20 s for `count`.
std::vector<Bytes> wait_for_received(std::string const& queue, std::size_t count)
{
    // The steady clock keeps the limit at 20 s even if the system time is changed meanwhile.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<Bytes> jobs;
    do {
        // Each pass lists and rereads the whole folder, so `jobs` is replaced rather than added
        // to. A folder that does not exist yet sets `error`, yields no entries and counts as zero
        // jobs.
        std::vector<std::filesystem::path> files;
        std::error_code error;
        for (auto const& entry : std::filesystem::directory_iterator(received_folder(queue), error))
            if (entry.path().extension() == ".bin")
                files.push_back(entry.path());
        // Directory iteration has no guaranteed order; sorting by path makes the result
        // repeatable.
        std::sort(files.begin(), files.end());
        jobs.clear();
        for (auto const& file : files) {
            // Binary mode stops Windows from translating line endings, and `get` also returns
            // whitespace bytes, so the copy is exact.
            std::ifstream in(file, std::ios::binary);
            Bytes bytes;
            char c = 0;
            while (in.get(c))
                bytes.push_back(static_cast<std::uint8_t>(c));
            jobs.push_back(std::move(bytes));
        }
        // `count` is a minimum: extra files are returned too, and a timeout returns fewer. Callers
        // must check the size before indexing.
        if (jobs.size() >= count)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return jobs;
}

// Builds exactly `size` bytes, which must be at least 5: two leading, three trailing, filler
// between. For 2048 the loop adds 2043 bytes.
Bytes receipt_of(std::size_t size)
{
    Bytes bytes { 0x1B, 0x40 };
    // Since 37 is odd, the filler runs through all 256 byte values before repeating (0, 37, 74,
    // ... 222, 3), so a long receipt exposes any value that gets altered on the way.
    for (std::size_t i = 0; bytes.size() < size - 3; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i * 37 % 256));
    bytes.insert(bytes.end(), { 0x1D, 0x56, 0x00 });
    return bytes;
}

class Win32Spooler : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("CUPS_SANDBOX_RECEIVED") == nullptr)
            GTEST_SKIP() << "runs under win32-spooler-sandbox.sh";
    }
};

TEST_F(Win32Spooler, ListsTheQueuesOfTheDaemonWithItsDefault)
{
    auto const printers = enumerate_printers(system_spooler());
    std::vector<std::string> names;
    std::vector<std::string> defaults;
    for (auto const& printer : printers) {
        names.push_back(printer.name);
        if (printer.is_default)
            defaults.push_back(printer.name);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "Receipt"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Kitchen"), names.end());
    // Comparing the whole list also fails when a second printer claims to be the default.
    EXPECT_EQ(defaults, std::vector<std::string> { "Kitchen" });
    ASSERT_TRUE(first_printer_name().has_value());
    EXPECT_NE(std::find(names.begin(), names.end(), *first_printer_name()), names.end());
}

TEST_F(Win32Spooler, AReceiptAndADrawerPulseArriveByteForByte)
{
    auto const receipt = receipt_of(2048);
    ASSERT_TRUE(print_raw(std::string("Receipt"), receipt));
    Bytes const pulse { 0x1B, 0x70, 0x00, 0x19, 0xFA };
    ASSERT_TRUE(print_raw(std::string("Kitchen"), pulse));

    // Success from `print_raw` is not taken as proof of delivery; the listener's file is. Exactly
    // one is expected, so the queue's folder must hold no earlier `.bin` files.
    auto const receipts = wait_for_received("Receipt", 1);
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_EQ(receipts[0], receipt);
    auto const pulses = wait_for_received("Kitchen", 1);
    ASSERT_EQ(pulses.size(), 1u);
    EXPECT_EQ(pulses[0], pulse);
}

TEST_F(Win32Spooler, AMissingPrinterIsNamedInTheError)
{
    Bytes const pulse { 0x1B, 0x70, 0x00, 0x19, 0xFA };
    auto refused = print_raw(std::string("Missing"), pulse);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), no_printer_message);

    // The same missing name one layer lower: `print_raw` answers with the general message, while
    // `open_printer` names the API call that failed.
    auto opened = open_printer(system_spooler(), "Missing");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "OpenPrinterW failed");
    EXPECT_EQ(opened.error().failure, PrinterFailureKind::JobFailure);
}

}
