/*
 * Pins down how a printer's status word becomes reason names and a PrinterState, how a record is
 * filled from its source, and how text converts between UTF-16 and UTF-8. The record tests set
 * fields on a TableSource, pass it to printer_info_from_win32 and compare the result. The reason
 * and state functions are also called directly, with inputs a source would not produce. The text
 * tests stand apart and share nothing with the records.
 */
#include <korvane/printers/printer_info.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korvane::printers;

namespace {

// A source whose answers a test sets field by field.
struct TableSource final : PrinterRecordSource {
    std::string name = "Front";
    bool is_default = false;
    std::uint32_t status = 0;
    bool shared = false;

    std::string printer_queue_name() const override { return name; }
    bool is_default_printer() const override { return is_default; }
    std::string printer_system_name() const override { return name; }
    std::string printer_driver_name() const override { return "Generic / Text Only"; }
    bool printer_is_shared() const override { return shared; }
    std::string printer_empty_text() const override { return ""; }
    std::string printer_location() const override { return "Counter"; }
    std::uint32_t printer_status() const override { return status; }
    // Reasons are derived from the same status field, so a test sets one number and both answers
    // agree.
    std::vector<std::string> printer_state_reasons() const override { return collect_state_reasons(status); }
    std::string printer_port_name() const override { return "USB001"; }
    std::string printer_processor() const override { return "winprint"; }
    std::string printer_description() const override { return "Receipts"; }
    std::string printer_data_type() const override { return "RAW"; }
};

using Reasons = std::vector<std::string>;

struct StatusCase {
    std::uint32_t status;
    Reasons reasons;
    PrinterState state;
};

}

TEST(PrinterRecords, StatusWordGivesReasonsInTableOrderAndStateByFirstMatchingRule)
{
    // Reasons follow bit order, lowest first, while the state follows rule priority. 0x480 is
    // 0x400 (printing) plus 0x80 (offline) and ends as Offline; 0x401 adds paused to printing and
    // stays Printing. 0x2000000 lies above the table, so it yields "none" like a zero status, yet
    // its state is Unknown, not Ready.
    StatusCase const cases[] = {
        { 0x0, { "none" }, PrinterState::Ready },
        { 0x480, { "offline", "printing" }, PrinterState::Offline },
        { 0x401, { "paused", "printing" }, PrinterState::Printing },
        { 0x4001, { "paused", "processing" }, PrinterState::Ready },
        { 0x102, { "error", "io_active" }, PrinterState::Ready },
        { 0x200, { "busy" }, PrinterState::Unknown },
        { 0x40, { "paper_problem" }, PrinterState::Unknown },
        { 0x2000, { "waiting" }, PrinterState::Unknown },
        { 0x20000, { "toner_low" }, PrinterState::Unknown },
        { 0x1000, { "not_available" }, PrinterState::Offline },
        { 0x400000, { "door_open" }, PrinterState::Offline },
        { 0x4, { "pending_deletion" }, PrinterState::Offline },
        { 0x2000000, { "none" }, PrinterState::Unknown },
        { 0x18, { "paper_jam", "paper_out" }, PrinterState::Paused },
        { 0x1000000, { "power_save" }, PrinterState::Unknown },
    };
    for (auto const& c : cases) {
        TableSource source;
        source.status = c.status;
        auto const info = printer_info_from_win32(source);
        EXPECT_EQ(info.state_reasons, c.reasons) << std::hex << c.status;
        EXPECT_EQ(info.state, c.state) << std::hex << c.status << " got " << printer_state_name(info.state);
    }
}

TEST(PrinterRecords, EveryBitOfTheTableIsReportedAndRowReadyNever)
{
    // All 32 bits are set but 25 reasons come back: the seven highest bits have no row and are
    // ignored.
    auto const all = collect_state_reasons(0xFFFFFFFF);
    ASSERT_EQ(all.size(), 25u);
    EXPECT_EQ(all.front(), "paused");
    EXPECT_EQ(all.back(), "power_save");
    // Row 0 belongs to no bit, hence the shift by one: bit 0 reads row 1, "paused", and bit 24
    // reads row 25, "power_save".
    for (std::size_t bit = 0; bit < 25; ++bit)
        EXPECT_EQ(collect_state_reasons(1u << bit), Reasons { printer_state_names[bit + 1].name }) << bit;
}

TEST(PrinterRecords, RecordFieldsComeFromTheirQueries)
{
    TableSource source;
    source.is_default = true;
    source.shared = true;
    auto const info = printer_info_from_win32(source);
    // The values are matched to members by position, so reordering PrinterInfo means reordering
    // this list. The data type comes before the description here, unlike in the source above.
    PrinterInfo const expected { "Front", "Front", "Generic / Text Only", "", "USB001", "winprint", "RAW", "Receipts",
        "Counter", { "none" }, true, true, PrinterState::Ready };
    EXPECT_EQ(info, expected);
}

TEST(PrinterRecords, StateRulesTestTheJoinedReasonTextBeforeTheStatusBits)
{
    // The substring rules come first: a reason list naming "offline" wins over
    // a status word that would otherwise read as printing.
    EXPECT_EQ(derive_printer_state(0x400, "printing,offline"), PrinterState::Offline);
    // The rule looks for the text anywhere in the string, not for a whole reason between commas.
    EXPECT_EQ(derive_printer_state(0x400, "x_pending_deletion_y"), PrinterState::Offline);
    EXPECT_EQ(derive_printer_state(0x400, "printing"), PrinterState::Printing);
}

struct WideCase {
    std::u16string units;
    std::string utf8;
};

TEST(WideToString, ConvertsPairsAndReplacesEachUnpairedSurrogate)
{
    // A valid pair becomes one four-byte sequence, and a lone half becomes U+FFFD (EF BF BD). In
    // D800 D800 DC00 the first unit is replaced and the other two still pair up as U+10000, so a
    // bad unit must not swallow its successor. The literal before "B" is split because B is a hex
    // digit and would extend the escape.
    WideCase const cases[] = {
        { u"", "" },
        { u"Receipt 80", "Receipt 80" },
        { u"Caf\u00E9 \u20AC", "Caf\xC3\xA9 \xE2\x82\xAC" },
        { { 0xD83D, 0xDDA8 }, "\xF0\x9F\x96\xA8" },
        { { u'A', 0xDC00, u'B' }, "A\xEF\xBF\xBD" "B" },
        { { u'A', 0xD800 }, "A\xEF\xBF\xBD" },
        { { 0xD800, u'x' }, "\xEF\xBF\xBD" "x" },
        { { 0xD800, 0xD800, 0xDC00 }, "\xEF\xBF\xBD\xF0\x90\x80\x80" },
        { { 0xDBFF, 0xDFFF }, "\xF4\x8F\xBF\xBF" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(wide_to_string(c.units.c_str()), c.utf8);
}

TEST(WideToString, NullGivesEmptyAndReadingStopsAtTheFirstNul)
{
    EXPECT_EQ(wide_to_string(static_cast<char16_t const*>(nullptr)), "");
    // The unit after the inner zero must not appear in the result, since the pointer form has no
    // length to go by.
    char16_t const text[] = { u'A', u'B', 0, u'C', 0 };
    EXPECT_EQ(wide_to_string(text), "AB");
}

TEST(StringToWide, RoundTripsValidTextAndReplacesMalformedBytes)
{
    EXPECT_EQ(string_to_wide("Caf\xC3\xA9 \xF0\x9F\x96\xA8"), (std::u16string { u'C', u'a', u'f', 0xE9, u' ', 0xD83D, 0xDDA8 }));
    // In this direction the length counts, so an embedded zero survives; the explicit 3 keeps the
    // literal from being cut at "A".
    EXPECT_EQ(string_to_wide(std::string("A\0B", 3)), (std::u16string { u'A', 0, u'B' }));
    EXPECT_EQ(string_to_wide("\xC3"), u"\uFFFD");
    // These three bytes would encode the surrogate D800, which UTF-8 forbids. Each byte is
    // replaced by itself, giving three U+FFFD rather than one for the whole sequence.
    EXPECT_EQ(string_to_wide("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
    // An overlong form of "/" must not decode to a slash; both bytes are replaced.
    EXPECT_EQ(string_to_wide("\xC0\xAF"), u"\uFFFD\uFFFD");
}
