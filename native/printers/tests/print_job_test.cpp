/*
 * Checks how a raw print job is built from its properties, sent to a spooler and reported, and how
 * errors read as text. A job settles its copies and data type, opens the printer, starts a
 * document, writes the whole data as one page per copy, then ends the document and closes the
 * handle. The fake spooler logs these calls in order, keeps the documents it received and can be
 * told to refuse a step, so the tests compare both the call sequence and the result. The exact
 * error texts expect a run without backtraces; the Backtrace test alone handles both settings.
 */
#include <korvane/printers/fake_spooler.hpp>
#include <korvane/printers/printers.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

using namespace korvane::printers;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Properties = std::vector<std::pair<std::string, std::string>>;
using Names = std::vector<std::string>;

// Both names are the same here, so a test that cares which one is used has to change one of them
// itself.
PrinterInfo printer_named(std::string name)
{
    PrinterInfo info;
    info.name = name;
    info.system_name = name;
    info.state_reasons = { "none" };
    info.state = PrinterState::Ready;
    return info;
}

// The last byte is NUL, so code that measured the data as a C string would send 7 bytes instead of
// 8 and the page comparisons would fail.
Bytes const receipt { 0x1B, 0x40, 'H', 'i', 0x0A, 0x1D, 0x56, 0x00 };

}

TEST(Copies, ReadsOnlySignedDecimalsWithinThe32BitRange)
{
    struct Case {
        char const* text;
        std::optional<std::int32_t> copies;
    };
    // Leading zeros do not count against the range, so twenty digits ending in 1 are still 1,
    // while 2147483648 is one too many. Spaces, a lone sign, a second sign, trailing letters and
    // non-ASCII bytes each make the whole text unreadable rather than being skipped.
    Case const cases[] = {
        { "3", 3 }, { "+3", 3 }, { "003", 3 }, { "0", 0 }, { "-2", -2 }, { "-0", 0 },
        { "2147483647", 2147483647 }, { "-2147483648", -2147483647 - 1 }, { "00000000000000000001", 1 },
        { "", std::nullopt }, { "+", std::nullopt }, { "-", std::nullopt }, { " 3", std::nullopt },
        { "3 ", std::nullopt }, { "3x", std::nullopt }, { "+-3", std::nullopt }, { "2147483648", std::nullopt },
        { "-2147483649", std::nullopt }, { "99999999999999999999", std::nullopt }, { "\xD9\xA3", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(parse_copies(c.text), c.copies) << '"' << c.text << '"';
}

TEST(RawProperties, LastEffectiveValueWinsAndOtherKeysAreIgnored)
{
    struct Case {
        Properties properties;
        std::int32_t copies;
        std::string data_type;
    };
    // A count that cannot be read leaves the earlier one standing: "2" then "abc" gives 2, not the
    // default 1. Keys must match exactly, in case and without a trailing space. The data type has
    // no unreadable values, so even an empty one replaces RAW.
    Case const cases[] = {
        { {}, 1, "RAW" },
        { { { "copies", "2" }, { "copies", "abc" } }, 2, "RAW" },
        { { { "copies", "2" }, { "copies", "5" } }, 5, "RAW" },
        { { { "Copies", "3" } }, 1, "RAW" },
        { { { "document-format", "TEXT" }, { "document-format", "RAW" } }, 1, "RAW" },
        { { { "document-format", "" } }, 1, "" },
        { { { "Document-Format", "TEXT" }, { "copies ", "4" } }, 1, "RAW" },
    };
    for (auto const& c : cases) {
        auto const settings = settle_raw_properties(c.properties);
        EXPECT_EQ(settings.copies, c.copies);
        EXPECT_EQ(settings.data_type, c.data_type);
    }
}

TEST(RawJob, OneDocumentWithOnePagePerCopyEachHoldingAllBytes)
{
    struct Case {
        char const* copies;
        std::size_t pages;
    };
    // Zero and negative counts are valid numbers and give a document without pages that still
    // succeeds. "3x" is not a number, so it falls back to one copy.
    Case const cases[] = { { "1", 1 }, { "3", 3 }, { "+3", 3 }, { "003", 3 }, { "0", 0 }, { "-2", 0 }, { "3x", 1 } };
    for (auto const& c : cases) {
        // A new spooler for each case keeps the document count at one.
        FakeSpooler spooler({ printer_named("Front") });
        auto const job = print_raw_job(spooler, "Front", std::string("Korvane receipt"), receipt, { { "copies", c.copies } });
        ASSERT_TRUE(job.has_value()) << c.copies;
        ASSERT_EQ(spooler.documents().size(), 1u);
        auto const& document = spooler.documents().front();
        // The job's answer is the identifier the spooler gave the document.
        EXPECT_EQ(*job, document.job_id);
        EXPECT_EQ(document.document_name, "Korvane receipt");
        EXPECT_EQ(document.data_type, "RAW");
        EXPECT_TRUE(document.ended);
        EXPECT_EQ(document.pages, std::vector<Bytes>(c.pages, receipt)) << c.copies;
        EXPECT_EQ(spooler.open_handles(), 0u);
    }
}

TEST(RawJob, CallSequenceOfASingleCopy)
{
    FakeSpooler spooler({ printer_named("Front") });
    ASSERT_TRUE(print_raw_job(spooler, "Front", std::string("Job"), receipt, {}).has_value());
    EXPECT_EQ(spooler.call_names(), (Names { "OpenPrinterW", "StartDocPrinterW", "StartPagePrinter", "WritePrinter",
                                        "EndPagePrinter", "EndDocPrinter", "ClosePrinter" }));
    // Every call after the open goes to the handle the open gave.
    for (auto const& call : spooler.calls())
        EXPECT_EQ(call.handle, spooler.calls().front().handle);
    // Index 3 is WritePrinter in the sequence checked above.
    EXPECT_EQ(spooler.calls()[3].bytes, receipt);
}

TEST(RawJob, EmptyDataStillWritesOnePageOfZeroBytes)
{
    FakeSpooler spooler({ printer_named("Front") });
    ASSERT_TRUE(print_raw_job(spooler, "Front", std::string("Job"), {}, {}).has_value());
    EXPECT_EQ(spooler.call_names()[3], "WritePrinter");
    // This is a list holding one empty page, which differs from an empty list: the page was
    // started and written, only with no bytes.
    EXPECT_EQ(spooler.documents().front().pages, std::vector<Bytes>(1));
}

TEST(RawJob, FailedStartPageSkipsThatCopyWithoutWritingAndTheJobSucceeds)
{
    FakeSpooler spooler({ printer_named("Front") });
    // The numbers count from zero, so 1 refuses the second of three pages. In the expected calls
    // that page has a start but neither a write nor an end, because a page that never started must
    // not be ended.
    spooler.failing_start_pages = { 1 };
    auto const job = print_raw_job(spooler, "Front", std::string("Job"), receipt, { { "copies", "3" } });
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(spooler.call_names(), (Names { "OpenPrinterW", "StartDocPrinterW",
                                        "StartPagePrinter", "WritePrinter", "EndPagePrinter",
                                        "StartPagePrinter",
                                        "StartPagePrinter", "WritePrinter", "EndPagePrinter",
                                        "EndDocPrinter", "ClosePrinter" }));
    EXPECT_EQ(spooler.documents().front().pages.size(), 2u);
}

TEST(RawJob, RefusedOpenStartsNothing)
{
    FakeSpooler spooler({ printer_named("Front") });
    spooler.unopenable = { "Front" };
    auto const job = print_raw_job(spooler, "Front", std::string("Job"), receipt, {});
    ASSERT_FALSE(job.has_value());
    EXPECT_EQ(job.error().debug_text(), R"(PrintersError { message: "OpenPrinterW failed", failure: JobFailure, backtrace: <disabled> })");
    // There is no ClosePrinter, since a refused open gives no handle to close.
    EXPECT_EQ(spooler.call_names(), Names { "OpenPrinterW" });
}

TEST(RawJob, RefusedDocumentClosesTheHandleAndNeverEndsTheDocument)
{
    FakeSpooler spooler({ printer_named("Front") });
    spooler.refuse_documents = { "Front" };
    auto const job = print_raw_job(spooler, "Front", std::string("Job"), receipt, { { "copies", "2" } });
    ASSERT_FALSE(job.has_value());
    EXPECT_EQ(job.error().message, "StartDocPrinterW failed");
    EXPECT_EQ(job.error().failure, PrinterFailureKind::JobFailure);
    // The open succeeded, so its handle must be closed even though the document was refused. No
    // page is tried for either copy, and there is no document to end.
    EXPECT_EQ(spooler.call_names(), (Names { "OpenPrinterW", "StartDocPrinterW", "ClosePrinter" }));
    EXPECT_EQ(spooler.open_handles(), 0u);
}

TEST(RawJob, JobRefusedWhenItsDocumentEndsReportsARefusedStartAfterClosing)
{
    FakeSpooler spooler({ printer_named("Front") });
    // Here the start is accepted and the refusal shows only once the document ends. The calls
    // therefore match those of a good job, and only the result differs: it carries the message of
    // a refused start, given after the handle is closed.
    spooler.refuse_at_end = { "Front" };
    auto const job = print_raw_job(spooler, "Front", std::string("Job"), receipt, {});
    ASSERT_FALSE(job.has_value());
    EXPECT_EQ(job.error().debug_text(), R"(PrintersError { message: "StartDocPrinterW failed", failure: JobFailure, backtrace: <disabled> })");
    EXPECT_EQ(spooler.call_names(), (Names { "OpenPrinterW", "StartDocPrinterW", "StartPagePrinter", "WritePrinter",
                                        "EndPagePrinter", "EndDocPrinter", "ClosePrinter" }));
    EXPECT_EQ(spooler.open_handles(), 0u);
}

TEST(RawJob, DocumentNameIsTheGivenOneOrElseTheMillisecondClock)
{
    FakeSpooler spooler({ printer_named("Front") });
    // An empty name is still a given name and is kept. Only an absent one is replaced by the
    // clock.
    ASSERT_TRUE(print_raw_job(spooler, "Front", std::string(""), receipt, {}).has_value());
    EXPECT_EQ(spooler.documents()[0].document_name, "");

    auto const now = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    // Reading the clock before and after the job brackets the time used for the name. This holds
    // as long as the system clock is not set back in between.
    auto const before = now();
    ASSERT_TRUE(print_raw_job(spooler, "Front", std::nullopt, receipt, {}).has_value());
    auto const after = now();
    auto const& name = spooler.documents()[1].document_name;
    // Must come before front(), which may not be called on an empty string. The digits check in
    // turn makes the text fit for stoll.
    ASSERT_FALSE(name.empty());
    EXPECT_NE(name.front(), '0');
    EXPECT_EQ(name.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_GE(std::stoll(name), before);
    EXPECT_LE(std::stoll(name), after);
}

TEST(RawJob, DocumentFormatPropertyReachesTheSpoolerUnchanged)
{
    FakeSpooler spooler({ printer_named("Front") });
    ASSERT_TRUE(print_raw_job(spooler, "Front", std::string("Job"), receipt, { { "document-format", "XPS_PASS" } }).has_value());
    // The value is not compared with a list of known types; whatever the property holds is what
    // the spooler gets.
    EXPECT_EQ(spooler.documents()[0].data_type, "XPS_PASS");
}

TEST(PrintDocument, AFailedConversionReachesNoSpooler)
{
    FakeSpooler spooler({ printer_named("Front") });
    // A converter that cannot be started: the document is not printed unconverted.
    PrintJobOptions options { std::string("Job"), {}, GhostscriptOptions { std::string("/nonexistent/korvane/gs"), {}, {} } };
    auto const job = print_document(spooler, "Front", receipt, options);
    ASSERT_FALSE(job.has_value());
    EXPECT_EQ(job.error().debug_text(), R"(PrintersError { message: "program not found", failure: ConverterFailure, backtrace: <disabled> })");
    // An empty log means that not even OpenPrinterW was called: the conversion runs first and its
    // error is returned as it is.
    EXPECT_TRUE(spooler.calls().empty());
}

TEST(PrintDocument, EntryOpensTheRecordsSystemName)
{
    FakeSpooler spooler({ printer_named("Queue") });
    auto record = printer_named("Queue");
    // The shown name now differs from the system name. The text logged with the first call is the
    // name passed to the open, so it tells which of the two was used.
    record.name = "Shown name";
    ASSERT_TRUE(print_document_entry(spooler, record, receipt, PrintJobOptions { std::string("Job"), {}, std::nullopt }).has_value());
    EXPECT_EQ(spooler.calls().front().text, "Queue");
}

TEST(PrintersErrorText, EscapesTheMessageAndNamesTheFailureKind)
{
    struct Case {
        std::string message;
        PrinterFailureKind failure;
        std::string text;
    };
    Case const cases[] = {
        { "StartDocPrinterW failed", PrinterFailureKind::JobFailure,
            R"(PrintersError { message: "StartDocPrinterW failed", failure: JobFailure, backtrace: <disabled> })" },
        { "Ghostscript exit with code -1", PrinterFailureKind::ConverterFailure,
            R"(PrintersError { message: "Ghostscript exit with code -1", failure: ConverterFailure, backtrace: <disabled> })" },
        { "say \"hi\"\\\n\t\x01\x7F\xC2\x85\xC3\xA9'", PrinterFailureKind::FileFailure,
            R"(PrintersError { message: "say \"hi\"\\\n\t\u{1}\u{7f}\u{85})" "\xC3\xA9" R"('", failure: FileFailure, backtrace: <disabled> })" },
        { std::string("a\0b", 3), PrinterFailureKind::GenericFailure,
            R"(PrintersError { message: "a\0b", failure: GenericFailure, backtrace: <disabled> })" },
        { "", PrinterFailureKind::PrintFailure, R"(PrintersError { message: "", failure: PrintFailure, backtrace: <disabled> })" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(PrintersError::make(c.message, c.failure).debug_text(), c.text);
}

TEST(PrintersErrorText, OperatingSystemErrorsCarryTheirCode)
{
    // ENOENT is 2, and so is the Windows code for a file not found, so the same number serves both
    // branches.
    auto const error = printers_error_from_display(std::error_code(ENOENT, std::system_category()), PrinterFailureKind::ConverterFailure);
#if defined(_WIN32)
    // ERROR_FILE_NOT_FOUND in the system's own words: Windows' or Wine's, full stop kept.
    EXPECT_THAT(error.message, ::testing::AnyOf("The system cannot find the file specified. (os error 2)",
                                                "File not found. (os error 2)"));
#else
    EXPECT_EQ(error.message, "No such file or directory (os error 2)");
#endif
    EXPECT_EQ(error.failure, PrinterFailureKind::ConverterFailure);
    // A plain text is taken over as the message, with no operating system code added.
    EXPECT_EQ(printers_error_from_display(std::string("program not found"), PrinterFailureKind::ConverterFailure).message, "program not found");
}

TEST(Backtrace, CapturedOnlyWhenTheProcessWasStartedWithTheSwitch)
{
    // Run as is, and with KORVANE_BACKTRACE set to "1" and to "0" (see
    // CMakeLists), which also says what to expect.
    char const* value = std::getenv("KORVANE_BACKTRACE");
    char const* expected = std::getenv("KORVANE_EXPECT_BACKTRACE");
    // The explicit expectation wins when it is set. Without it the switch itself decides: unset,
    // empty and "0" mean no backtrace, and any other value means one.
    bool const wanted = expected ? std::string(expected) == "1"
                                 : value != nullptr && *value != '\0' && std::string(value) != "0";
    auto const text = PrintersError::make("OpenPrinterW failed", PrinterFailureKind::JobFailure).debug_text();
    if (wanted) {
        EXPECT_EQ(text.find("<disabled>"), std::string::npos) << text;
        // The frames differ from build to build, so only the fixed beginning is compared, and the
        // next check covers the closing brackets.
        EXPECT_EQ(text.rfind(R"(PrintersError { message: "OpenPrinterW failed", failure: JobFailure, backtrace: [")", 0), 0u) << text;
        EXPECT_EQ(text.substr(text.size() - 3), "] }");
    } else {
        EXPECT_EQ(text, R"(PrintersError { message: "OpenPrinterW failed", failure: JobFailure, backtrace: <disabled> })");
    }
}
