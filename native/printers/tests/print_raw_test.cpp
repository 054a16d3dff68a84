/*
 * Checks which printer print_raw picks, what it hands to the spooler and what text comes back on
 * failure. Each test builds a FakeSpooler from PrinterInfo records and calls the printing or
 * name-listing functions on it; the job tests then read the documents and call names it recorded.
 * The spooler also holds the printer list and the failures to inject, so both must be set before
 * the call they should affect.
 */
#include <korvane/printers/fake_spooler.hpp>
#include <korvane/printers/printers.hpp>

#include <gtest/gtest.h>

using namespace korvane::printers;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Names = std::vector<std::string>;

// Name and queue name start out equal, so a test that must tell duplicate names apart has to
// overwrite system_name.
PrinterInfo printer_named(std::string name, bool is_default = false)
{
    PrinterInfo info;
    info.name = name;
    info.system_name = name;
    info.state_reasons = { "none" };
    info.is_default = is_default;
    info.state = PrinterState::Ready;
    return info;
}

// The zero byte in the middle matters: code that took the payload for a C string would send only
// the first two bytes.
Bytes const drawer_pulse { 0x1B, 0x70, 0x00, 0x19, 0xFA };

}

TEST(PrintRaw, ChoosesTheFirstListedOrTheFirstExactByteMatch)
{
    struct Case {
        char const* what;
        std::vector<std::string> listed;
        std::optional<std::string> choice;
        std::optional<std::size_t> printed_on; // index into the listing
    };
    // A choice that matches nothing must fail rather than fall back to the first printer. "Dup"
    // stands at indexes 1 and 2 and must print on queue-1.
    Case const cases[] = {
        { "no choice: first listed, not the system default", { "A", "B" }, std::nullopt, 0 },
        { "exact name", { "A", "B" }, "B", 1 },
        { "letter case differs", { "A", "Bar" }, "bar", std::nullopt },
        { "trailing blank", { "A", "B" }, "B ", std::nullopt },
        { "empty choice matches nothing", { "A", "B" }, "", std::nullopt },
        { "duplicates: first listed", { "A", "Dup", "Dup" }, "Dup", 1 },
        { "no printers, no choice", {}, std::nullopt, std::nullopt },
        { "no printers, a choice", {}, "A", std::nullopt },
        { "composed vs decomposed", { "Caf\xC3\xA9" }, "Cafe\xCC\x81", std::nullopt },
    };
    for (auto const& c : cases) {
        std::vector<PrinterInfo> printers;
        // The second record is the system default, so the first case, which expects index 0, would
        // fail if the default were preferred.
        for (std::size_t i = 0; i < c.listed.size(); ++i)
            printers.push_back(printer_named(c.listed[i], i == 1));
        // Give duplicates distinct queues so the test can tell them apart.
        for (std::size_t i = 0; i < printers.size(); ++i)
            printers[i].system_name = "queue-" + std::to_string(i);
        FakeSpooler spooler(printers);

        auto const result = print_raw(spooler, c.choice, drawer_pulse);
        if (!c.printed_on) {
            ASSERT_FALSE(result.has_value()) << c.what;
            EXPECT_EQ(result.error(), "No printer selected and no printers installed") << c.what;
            // Exactly one enumeration and nothing after it: a failed choice must not open a
            // printer.
            EXPECT_EQ(spooler.call_names(), Names { "EnumPrintersW" }) << c.what;
            continue;
        }
        ASSERT_TRUE(result.has_value()) << c.what << ": " << result.error();
        ASSERT_EQ(spooler.documents().size(), 1u) << c.what;
        EXPECT_EQ(spooler.documents()[0].printer, "queue-" + std::to_string(*c.printed_on)) << c.what;
    }
}

TEST(PrintRaw, SendsOneRawJobNamedKorvaneReceiptHoldingExactlyTheBytes)
{
    // An empty payload still has to give one document with one empty page, not a document without
    // pages.
    for (Bytes const& payload : { drawer_pulse, Bytes {} }) {
        FakeSpooler spooler({ printer_named("Front") });
        ASSERT_TRUE(print_raw(spooler, std::string("Front"), payload).has_value());
        ASSERT_EQ(spooler.documents().size(), 1u);
        auto const& document = spooler.documents()[0];
        EXPECT_EQ(document.document_name, "Korvane receipt");
        EXPECT_EQ(document.data_type, "RAW");
        EXPECT_EQ(document.pages, std::vector<Bytes> { payload });
        EXPECT_EQ(spooler.call_names().front(), "EnumPrintersW");
    }
}

TEST(PrintRaw, SpoolerFailuresComeBackAsTheErrorsDebugText)
{
    FakeSpooler spooler({ printer_named("Gone"), printer_named("Refusing") });
    spooler.unopenable = { "Gone" };
    spooler.refuse_documents = { "Refusing" };
    // With no choice the first record, "Gone", is taken, so this call fails at opening; "Refusing"
    // opens and fails one step later.
    auto const not_opened = print_raw(spooler, std::nullopt, drawer_pulse);
    ASSERT_FALSE(not_opened.has_value());
    EXPECT_EQ(not_opened.error(), R"(PrintersError { message: "OpenPrinterW failed", failure: JobFailure, backtrace: <disabled> })");
    auto const refused = print_raw(spooler, std::string("Refusing"), drawer_pulse);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), R"(PrintersError { message: "StartDocPrinterW failed", failure: JobFailure, backtrace: <disabled> })");
}

TEST(PrintRaw, EveryCallListsAfreshSoANewPrinterCanBeChosen)
{
    FakeSpooler spooler({ printer_named("A") });
    EXPECT_FALSE(print_raw(spooler, std::string("New"), drawer_pulse).has_value());
    // The list changes between two calls on the same spooler; a listing cached by the first call
    // would make the last one fail.
    spooler.printers().push_back(printer_named("New"));
    EXPECT_EQ(list_printer_names(spooler), (Names { "A", "New" }));
    EXPECT_TRUE(print_raw(spooler, std::string("New"), drawer_pulse).has_value());
}

TEST(PrinterNames, KeepListingOrderAndDuplicates)
{
    // The default printer is second, so first_printer_name must give "B" by position alone.
    std::vector<PrinterInfo> const listed { printer_named("B"), printer_named("A", true), printer_named("B") };
    EXPECT_EQ(collect_printer_names(listed), (Names { "B", "A", "B" }));
    EXPECT_TRUE(collect_printer_names({}).empty());

    FakeSpooler spooler(listed);
    EXPECT_EQ(first_printer_name(spooler), std::optional<std::string>("B"));
    FakeSpooler empty;
    EXPECT_EQ(first_printer_name(empty), std::nullopt);
    EXPECT_TRUE(list_printer_names(empty).empty());
}
