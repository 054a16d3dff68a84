/*
 * Checks two translations between printer terms and CUPS terms, each driven by a table of rows.
 * The first runs a chain: a queue's state and reason keywords become a status word, the word
 * becomes a list of reason names, and the word together with the joined names gives the printer
 * state. The second turns a job's data type into a CUPS document format or into no value. A
 * failing row prints a part of its input and the loop carries on with the next row.
 */
#include <korvane/printers/cups_spooler.hpp>
#include <korvane/printers/printer_info.hpp>

#include <gtest/gtest.h>

using namespace korvane::printers;

TEST(CupsStatus, StatesAndReasonsMapOntoTheWindowsStatusBits)
{
    struct Case {
        CupsPrinterState state;
        std::vector<std::string> reasons;
        // Compared as a whole vector, so order counts too: a Processing queue with offline-report
        // has to give offline first and then printing.
        std::vector<std::string> expected_reasons;
        PrinterState expected_state;
    };
    using S = CupsPrinterState;
    using P = PrinterState;
    // Rows with several reasons fix which one wins. Alone, toner-low-warning gives Unknown, but a
    // Stopped queue with paused, media-empty-error and toner-low gives Paused; offline likewise
    // wins over printing.
    Case const cases[] = {
        { S::Idle, { "none" }, { "none" }, P::Ready },
        { S::Idle, {}, { "none" }, P::Ready },
        { S::Processing, { "none" }, { "printing" }, P::Printing },
        { S::Stopped, { "paused" }, { "paused" }, P::Paused },
        { S::Stopped, { "none" }, { "paused" }, P::Paused },
        { S::Idle, { "media-empty-error" }, { "paper_out" }, P::Paused },
        { S::Idle, { "media-needed" }, { "paper_out" }, P::Paused },
        { S::Idle, { "media-jam-error" }, { "paper_jam" }, P::Paused },
        { S::Idle, { "offline-report" }, { "offline" }, P::Offline },
        { S::Processing, { "offline-report" }, { "offline", "printing" }, P::Offline },
        { S::Idle, { "timed-out" }, { "offline" }, P::Offline },
        { S::Idle, { "door-open-error" }, { "door_open" }, P::Offline },
        { S::Idle, { "cover-open" }, { "door_open" }, P::Offline },
        { S::Idle, { "toner-low-warning" }, { "toner_low" }, P::Unknown },
        { S::Idle, { "marker-supply-low-report" }, { "toner_low" }, P::Unknown },
        { S::Idle, { "toner-empty-error" }, { "no_toner" }, P::Unknown },
        { S::Idle, { "output-area-full" }, { "output_bin_full" }, P::Unknown },
        { S::Idle, { "shutdown" }, { "not_available" }, P::Offline },
        { S::Processing, { "connecting-to-device" }, { "printing", "waiting" }, P::Printing },
        { S::Idle, { "input-tray-missing" }, { "paper_problem" }, P::Unknown },
        { S::Idle, { "cups-missing-filter-warning" }, { "error" }, P::Paused },
        { S::Stopped, { "paused", "media-empty-error", "toner-low" }, { "paused", "paper_out", "toner_low" }, P::Paused },
        { S::Idle, { "com.example-vendor-thing", "other" }, { "none" }, P::Ready },
        // A keyword is matched whole: neither a longer nor a shorter one counts.
        { S::Idle, { "offline-reporting", "media" }, { "none" }, P::Ready },
    };
    for (auto const& c : cases) {
        auto const status = cups_status_word(c.state, c.reasons);
        auto reasons = collect_state_reasons(status);
        // A status word without reasons collects to an empty list, so the name none is put in here
        // and the derivation below receives that word.
        if (reasons.empty())
            reasons = { "none" };
        EXPECT_EQ(reasons, c.expected_reasons) << (c.reasons.empty() ? "" : c.reasons.front());
        auto joined = std::string();
        for (auto const& r : reasons)
            joined += (joined.empty() ? "" : ",") + r;
        EXPECT_EQ(derive_printer_state(status, joined), c.expected_state) << (c.reasons.empty() ? "" : c.reasons.front());
    }
}

TEST(CupsDocumentFormat, DataTypesBecomeCupsFormatsOrAreRefused)
{
    struct Case {
        char const* data_type;
        std::optional<std::string> format;
    };
    // RAW and raw must give the same format, application/pdf passes through unchanged, and nullopt
    // marks a data type that is refused.
    Case const cases[] = {
        { "RAW", "application/vnd.cups-raw" },
        { "raw", "application/vnd.cups-raw" },
        { "TEXT", "text/plain" },
        { "application/pdf", "application/pdf" },
        { "", "" },
        { "NT EMF 1.008", std::nullopt },
        { "XPS_PASS", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(cups_document_format(c.data_type), c.format) << c.data_type;
}
