/*
 * Drives the printer commands through the program's own-command dispatcher, with a fake spooler in
 * place of the system's. A call parses JSON arguments, dispatches by command name and hands back
 * the captured answer; the tests compare that answer or the documents the spooler recorded. The
 * spooler belongs to the fixture, so its state carries over between calls of one test but not
 * between tests.
 */
#include "answer_capture.hpp"

#include <korvane/commands/printer_access.hpp>
#include <korvane/printers/fake_spooler.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace korvane;
using namespace korvane::commands;
using korvane::testing::AnswerCapture;
using korvane::testing::make_invocation;

namespace {

printers::PrinterInfo printer_named(std::string name)
{
    printers::PrinterInfo info;
    info.name = name;
    info.system_name = name;
    return info;
}

class DispatcherOverPrinterLayer : public ::testing::Test {
protected:
    printers::FakeSpooler spooler { { printer_named("Kitchen"), printer_named("EPSON TM-T20III") } };

    AnswerCapture call(std::string command, char const* arguments = "{}")
    {
        AnswerCapture capture;
        auto invocation = make_invocation(std::move(command), Json::parse(arguments), capture);
        // The handler is built anew for each call but works on the fixture's spooler, which is why
        // a test can set the spooler up before a call and read its documents after.
        dispatch_own_command(make_invoke_handler({ printer_access(spooler), {} }), invocation);
        return capture;
    }
};

TEST_F(DispatcherOverPrinterLayer, ListsAndNamesTheFirstPrinter)
{
    EXPECT_EQ(call("list_printers").value(), Json::parse(R"(["Kitchen", "EPSON TM-T20III"])"));
    EXPECT_EQ(call("default_printer").value(), Json("Kitchen"));
}

#ifdef _WIN32
// Loading the system spooler has a cost of its own (under Wine it resyncs the
// prefix's printer list, dropping printers another process just added): a
// process whose printers are someone else's never loads it.
TEST_F(DispatcherOverPrinterLayer, ListingThroughAnotherSpoolerNeverLoadsTheSystemOne)
{
    EXPECT_EQ(call("list_printers").value(), Json::parse(R"(["Kitchen", "EPSON TM-T20III"])"));
    EXPECT_EQ(GetModuleHandleW(L"winspool.drv"), nullptr);
}
#endif

TEST_F(DispatcherOverPrinterLayer, TheDrawerPulseIsOneRawJobOnTheNamedPrinter)
{
    // ESC p 0 25 250: the pulse the page sends to open the drawer.
    auto const answer = call("open_cash_drawer", R"({"printer": "EPSON TM-T20III", "dataBase64": "G3AAGfo="})");
    ASSERT_TRUE(answer.succeeded()) << answer.error();
    EXPECT_EQ(answer.value(), Json(nullptr));
    // Stops the test unless there is exactly one document, since front() on an empty list is
    // undefined.
    ASSERT_EQ(spooler.documents().size(), 1u);
    auto const& document = spooler.documents().front();
    EXPECT_EQ(document.printer, "EPSON TM-T20III");
    EXPECT_EQ(document.document_name, "Korvane receipt");
    EXPECT_EQ(document.data_type, "RAW");
    EXPECT_EQ(document.pages, (std::vector<std::vector<std::uint8_t>> { { 0x1b, 0x70, 0x00, 0x19, 0xfa } }));
}

TEST_F(DispatcherOverPrinterLayer, SpoolerRefusalsReachThePageAsTheLayerWroteThem)
{
    spooler.unopenable.insert("Kitchen");
    // No printer is named, so the job goes to Kitchen, the default one, and meets the open failure
    // set above.
    EXPECT_EQ(call("print_receipt", R"({"dataBase64": "QQ=="})").error(),
        R"(PrintersError { message: "OpenPrinterW failed", failure: JobFailure, backtrace: <disabled> })");
    // The name differs from the listed one only in case, yet the expected answer is not the open
    // failure: names match exactly, and an unknown name does not fall back to Kitchen.
    EXPECT_EQ(call("print_receipt", R"({"printer": "kitchen", "dataBase64": "QQ=="})").error(),
        "No printer selected and no printers installed");
    EXPECT_TRUE(spooler.documents().empty());
}

}
