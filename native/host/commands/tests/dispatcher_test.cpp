/*
 * Sends the application's own commands through the dispatcher and checks what the page would get
 * back. A fake printer layer records jobs and counts calls, and a fake runtime queues spawned
 * tasks until the test runs them. The call helper wires both into fresh dependencies, dispatches
 * one invocation and returns its capture. Printer commands have answered by then, whereas an
 * update check stays unanswered until run_all. Many tests also assert that the fakes were left
 * untouched, because a failed or declined call must have no side effects.
 */
#include "answer_capture.hpp"

#include <korvane/commands/dispatcher.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace korvane;
using namespace korvane::commands;
using korvane::testing::AnswerCapture;
using korvane::testing::make_invocation;

namespace {

constexpr char no_printer_text[] = "No printer selected and no printers installed";

// Stands in for the printer layer: a list of installed printers that the test
// can change between calls, and a record of every job sent.
struct FakePrinters {
    struct Job {
        std::optional<std::string> printer;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::string> installed;
    std::optional<std::string> spooler_error; // refuse every job with this text
    bool throw_on_print { false };
    bool throw_other_on_print { false }; // something that is no std::exception
    // Goes up on listing and on printing alike, so zero proves that the printer layer was not
    // called at all.
    int enumerations { 0 };
    std::vector<Job> jobs;

    // The lambdas hold this object by pointer: it must outlive the access it hands out, and
    // changes to its fields take effect on the next call.
    PrinterAccess access()
    {
        return PrinterAccess {
            [this] {
                ++enumerations;
                return installed;
            },
            [this](std::optional<std::string> const& printer, std::span<std::uint8_t const> bytes) -> Result<void> {
                // Counted before anything can fail, so refused and throwing calls show up too.
                ++enumerations;
                // The order decides which failure wins: a throw comes before the printer is
                // chosen, and spooler_error is reached only once a printer was found.
                if (throw_on_print)
                    throw std::runtime_error("spooler went away");
                if (throw_other_on_print)
                    throw 42;
                // Same choice rule as the real layer: the named printer, byte
                // for byte, else the first one; never a fallback.
                bool const chosen = printer ? std::find(installed.begin(), installed.end(), *printer) != installed.end()
                                            : !installed.empty();
                if (!chosen)
                    return make_error(std::string(no_printer_text));
                if (spooler_error)
                    return make_error(*spooler_error);
                // The span only borrows the bytes, so the job keeps its own copy for the test to
                // read after the call.
                jobs.push_back({ printer, { bytes.begin(), bytes.end() } });
                return {};
            },
        };
    }
};

// Holds spawned tasks until the test runs them, as a busy worker pool would.
struct FakeRuntime {
    std::deque<std::function<void()>> tasks;
    void run_all()
    {
        while (!tasks.empty()) {
            // The task is moved out and popped before it runs, so it may queue further tasks
            // without disturbing the one in progress; the loop then runs those as well.
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }
};

class Dispatcher : public ::testing::Test {
protected:
    FakePrinters printers;
    FakeRuntime runtime;
    // While this is empty, dependencies() leaves both update functions unset, which is how a build
    // without updates looks to the dispatcher.
    std::function<Result<bool>()> update_check;

    CommandDependencies dependencies()
    {
        UpdateAccess updates;
        if (update_check) {
            // The check is copied into the lambda, so assigning update_check again later doesn't
            // alter dependencies already handed out.
            updates.check_and_offer_update = [check = update_check](std::function<void(Result<bool>)> answer) {
                answer(check());
            };
            // Only queues the task; running it here would hide whether the command answers on the
            // calling thread.
            updates.spawn = [this](std::function<void()> task) { runtime.tasks.push_back(std::move(task)); };
        }
        return { printers.access(), updates };
    }

    // Sends one call and returns what the page would see.
    AnswerCapture call(std::string command, Payload payload = Json::object())
    {
        AnswerCapture capture;
        auto invocation = make_invocation(std::move(command), std::move(payload), capture);
        // The handler is a temporary and the invocation a local, so both are gone before a queued
        // update task runs. That task must own all it needs, the responder included.
        dispatch_own_command(make_invoke_handler(dependencies()), invocation);
        return capture;
    }
};

TEST(MatchCommand, TakesExactlyTheFiveNames)
{
    EXPECT_EQ(match_command("list_printers"), OwnCommand::ListPrinters);
    EXPECT_EQ(match_command("print_receipt"), OwnCommand::PrintReceipt);
    EXPECT_EQ(match_command("default_printer"), OwnCommand::DefaultPrinter);
    EXPECT_EQ(match_command("open_cash_drawer"), OwnCommand::OpenCashDrawer);
    EXPECT_EQ(match_command("check_for_updates_manual"), OwnCommand::CheckForUpdatesManual);
    // The name of each command must lead back to the same command, so the two functions can't
    // drift apart.
    for (auto command : { OwnCommand::ListPrinters, OwnCommand::PrintReceipt, OwnCommand::DefaultPrinter,
             OwnCommand::OpenCashDrawer, OwnCommand::CheckForUpdatesManual })
        EXPECT_EQ(match_command(command_name(command)), command);
}

TEST_F(Dispatcher, DeclinesEveryOtherNameAndTheShellAnswersNotFound)
{
    // Near misses by case, outer spaces, a missing or an added character. "printreceipt_" has the
    // same 13 characters as print_receipt in another order, so comparing lengths is not enough.
    // The last entry needs its explicit length of 14 to keep the NUL after the 13 letters; a plain
    // literal would end before it and match.
    for (std::string const& name : std::vector<std::string> {
             "", "print", "List_printers", "list_printers ", " list_printers", "LIST_PRINTERS", "list_printer",
             "print_receipts", "printreceipt_", "default_printe", "default_printers", "open_cash_drawer_x",
             "check_for_updates", "check_for_updates_manua", "check_for_updates_manual_", "check_for_updates_Manual",
             "plugin:dialog|message", std::string("list_printers\0", 14) }) {
        AnswerCapture capture;
        auto invocation = make_invocation(name, Json::object(), capture);
        // The handler reports an unknown name by returning false and leaves the responder alone;
        // the "not found" text comes from dispatch_own_command, tested below.
        EXPECT_FALSE(invoke_handler(invocation, dependencies())) << name;
        EXPECT_FALSE(capture.answered()) << name;

        auto const answer = call(name);
        EXPECT_EQ(answer.error(), "Command " + name + " not found");
    }
    EXPECT_EQ(printers.enumerations, 0);
}

TEST_F(Dispatcher, ListPrintersAnswersTheNamesAsListedEveryTimeAfresh)
{
    // No printers is an ordinary answer, an empty list, not an error.
    EXPECT_EQ(call("list_printers").value(), Json::array());
    printers.installed = { "Kitchen", "EPSON TM-T20III", "Bar" };
    // The command takes no arguments, so a printer of the wrong type is ignored here, though the
    // print commands refuse it.
    EXPECT_EQ(call("list_printers", Json::parse(R"({"printer": 5})")).value(),
        Json::parse(R"(["Kitchen", "EPSON TM-T20III", "Bar"])"));
    // One listing for each of the two calls: the second saw the changed list because nothing was
    // cached.
    EXPECT_EQ(printers.enumerations, 2);
}

TEST_F(Dispatcher, DefaultPrinterIsTheFirstListedOrNull)
{
    EXPECT_EQ(call("default_printer").value(), Json(nullptr));
    printers.installed = { "A", "B" };
    EXPECT_EQ(call("default_printer").value(), Json("A"));
    printers.installed = { "B" };
    EXPECT_EQ(call("default_printer").value(), Json("B"));
}

// print_receipt and open_cash_drawer differ only in the name inside their texts.
class PrintCommand : public Dispatcher, public ::testing::WithParamInterface<char const*> { };

TEST_P(PrintCommand, SendsTheDecodedBytesUnchangedAndAnswersNull)
{
    printers.installed = { "A", "B" };
    struct Case {
        char const* arguments;
        std::optional<std::string> printer;
        std::vector<std::uint8_t> bytes;
    };
    // An absent printer reaches the printer layer as nullopt, just like null, and unknown keys are
    // ignored. "G3BkGRk=" decodes to five bytes, 1b 70 64 from the first group and 19 19 from the
    // second. Empty text is valid and still sends one job, with no bytes.
    for (auto const& [arguments, printer, bytes] : std::vector<Case> {
             { R"({"printer": null, "dataBase64": "QQ=="})", std::nullopt, { 65 } },
             { R"({"dataBase64": "G3BkGRk=", "extra": 1})", std::nullopt, { 0x1b, 0x70, 0x64, 0x19, 0x19 } },
             { R"({"printer": "B", "dataBase64": "Zm9vYmFy"})", "B", { 'f', 'o', 'o', 'b', 'a', 'r' } },
             { R"({"printer": "A", "dataBase64": ""})", "A", {} },
         }) {
        // Cleared for each row, so the single job checked below belongs to this call.
        printers.jobs.clear();
        auto const answer = call(GetParam(), Json::parse(arguments));
        ASSERT_TRUE(answer.succeeded()) << arguments << ": " << answer.error();
        EXPECT_EQ(answer.value(), Json(nullptr));
        ASSERT_EQ(printers.jobs.size(), 1u) << arguments;
        EXPECT_EQ(printers.jobs[0].printer, printer) << arguments;
        EXPECT_EQ(printers.jobs[0].bytes, bytes) << arguments;
    }
}

TEST_P(PrintCommand, AnswersTheFirstFailureAndSendsNothing)
{
    std::string const command = GetParam();
    auto const args_text = [&](char const* key, std::string const& reason) {
        return "invalid args `" + std::string(key) + "` for command `" + command + "`: " + reason;
    };
    // With a printer installed, the fake itself would accept a job, so each failure below must
    // come from the arguments.
    printers.installed = { "A" };
    struct Case {
        Payload payload;
        std::string error;
    };
    // The rows fix the order of checks. With both keys of the wrong type the error names printer,
    // so printer is read first, and a bytes payload names it for the same reason. Decoding comes
    // last, and its error text is passed on without the "invalid args" prefix.
    for (auto const& [payload, error] : std::vector<Case> {
             { Json::parse(R"({"printer": "A"})"),
                 args_text("dataBase64", "command " + command + " missing required key dataBase64") },
             { Json::parse(R"({"printer": 7, "dataBase64": 7})"),
                 args_text("printer", "invalid type: integer `7`, expected a string") },
             { Json::parse(R"({"printer": "A", "dataBase64": 7})"),
                 args_text("dataBase64", "invalid type: integer `7`, expected a string") },
             { Json::parse(R"({"printer": "A", "dataBase64": ["QQ=="]})"),
                 args_text("dataBase64", "invalid type: sequence, expected a string") },
             { std::vector<std::uint8_t> { 0x1b, 0x40 },
                 args_text("printer",
                     "command " + command + " expected a value for key printer but the IPC call used a bytes payload") },
             { Json::parse(R"({"printer": "A", "dataBase64": "QQ"})"), "Invalid padding" },
             { Json::parse(R"({"printer": "A", "dataBase64": "QR=="})"), "Invalid last symbol 82, offset 1." },
             { Json::parse(R"({"printer": "A", "dataBase64": "QQ==\n"})"), "Invalid symbol 10, offset 4." },
         }) {
        auto const answer = call(command, payload);
        EXPECT_EQ(answer.error(), error);
    }
    EXPECT_TRUE(printers.jobs.empty());
    EXPECT_EQ(printers.enumerations, 0) << "no printer is looked up before the payload is known to be good";
}

TEST_P(PrintCommand, PassesThePrinterLayersErrorTextUnchanged)
{
    // No printer installed, a name that is not installed, and the empty name.
    for (char const* arguments : { R"({"printer": null, "dataBase64": "QQ=="})",
             R"({"printer": "EPSON", "dataBase64": "QQ=="})", R"({"printer": "", "dataBase64": "QQ=="})" })
        EXPECT_EQ(call(GetParam(), Json::parse(arguments)).error(), no_printer_text) << arguments;

    // "b" differs from the installed "B" only in case and must fail rather than print on another
    // printer.
    printers.installed = { "A", "B" };
    EXPECT_EQ(call(GetParam(), Json::parse(R"({"printer": "b", "dataBase64": "QQ=="})")).error(), no_printer_text);

    // A text full of quotes, braces and angle brackets shows that nothing is escaped, trimmed or
    // wrapped on the way to the page.
    std::string const refused = R"(PrintersError { message: "OpenPrinterW failed", failure: JobFailure, backtrace: <disabled> })";
    printers.spooler_error = refused;
    EXPECT_EQ(call(GetParam(), Json::parse(R"({"dataBase64": "QQ=="})")).error(), refused);
    EXPECT_TRUE(printers.jobs.empty());
}

TEST_P(PrintCommand, ASurpriseInThePrinterLayerStillAnswersTheCall)
{
    printers.installed = { "A" };
    printers.throw_on_print = true;
    // The exception's own text becomes the error; were it to escape, the page would wait for an
    // answer that never comes.
    EXPECT_EQ(call(GetParam(), Json::parse(R"({"dataBase64": "QQ=="})")).error(), "spooler went away");
}

TEST_P(PrintCommand, ASurpriseThatIsNoStandardExceptionStillAnswersTheCall)
{
    printers.installed = { "A" };
    printers.throw_other_on_print = true;
    // A thrown int carries no text, so the answer names the command instead.
    EXPECT_EQ(call(GetParam(), Json::parse(R"({"dataBase64": "QQ=="})")).error(),
        "Command " + std::string(GetParam()) + " failed");
}

INSTANTIATE_TEST_SUITE_P(BothNames, PrintCommand, ::testing::Values("print_receipt", "open_cash_drawer"),
    [](auto const& row) { return std::string(row.param); });

TEST_F(Dispatcher, ManualUpdateCheckWithoutAnUpdateRoutineSaysSo)
{
    EXPECT_EQ(call("check_for_updates_manual").error(), "Updates are not available in this build");
}

// Half-wired dependencies count as none: nothing is half done.
TEST_F(Dispatcher, HalfWiredDependenciesAnswerThatTheFeatureIsUnavailable)
{
    printers.installed = { "A" };
    // Each half has just one of the two printer functions, and the rows below use the very
    // commands it could serve. These are refused as well, so printing is available as a whole or
    // not at all.
    CommandDependencies listing_only;
    listing_only.printers.list_printer_names = printers.access().list_printer_names;
    CommandDependencies printing_only;
    printing_only.printers.print_raw = printers.access().print_raw;
    CommandDependencies check_without_spawner;
    // Would answer false if it were called, so the expected error shows that a check without a
    // spawner isn't run on the calling thread instead.
    check_without_spawner.updates.check_and_offer_update = [](std::function<void(Result<bool>)> answer) { answer(false); };
    struct Case {
        char const* name;
        // Refers to the locals above, which outlive the table, so the dependencies are not copied
        // into each row.
        CommandDependencies const& dependencies;
        char const* command;
        char const* error;
    };
    for (auto const& test : std::vector<Case> {
             { "listing only", listing_only, "list_printers", "Printing is not available in this build" },
             { "listing only", listing_only, "default_printer", "Printing is not available in this build" },
             { "printing only", printing_only, "print_receipt", "Printing is not available in this build" },
             { "printing only", printing_only, "open_cash_drawer", "Printing is not available in this build" },
             { "no spawner", check_without_spawner, "check_for_updates_manual", "Updates are not available in this build" },
         }) {
        AnswerCapture capture;
        // The arguments are good for the print commands, which leaves the wiring as the only cause
        // of an error.
        auto invocation = make_invocation(test.command, Json::parse(R"({"dataBase64": "QQ=="})"), capture);
        dispatch_own_command(make_invoke_handler(test.dependencies), invocation);
        EXPECT_EQ(capture.error(), test.error) << test.name << ": " << test.command;
    }
    EXPECT_EQ(printers.enumerations, 0);
    EXPECT_TRUE(printers.jobs.empty());
}

TEST_F(Dispatcher, ManualUpdateCheckAnswersFromTheWorkerNotTheCallingThread)
{
    struct Case {
        Result<bool> outcome;
        std::optional<Json> value;
        std::string error;
    };
    // A successful check answers its bool, and false is a normal result rather than an error. "<no
    // error>" is the capture's placeholder when no error was answered.
    for (auto const& [outcome, value, error] : std::vector<Case> {
             { Result<bool>(false), Json(false), "<no error>" },
             { Result<bool>(true), Json(true), "<no error>" },
             { Result<bool>(make_error(std::string("Could not fetch a valid release JSON from the remote"))),
                 std::nullopt, "Could not fetch a valid release JSON from the remote" },
         }) {
        int checks = 0;
        // The counter is captured by reference, which holds because the queued task runs within
        // the same iteration; the outcome is copied.
        update_check = [&checks, outcome = outcome]() -> Result<bool> {
            ++checks;
            return outcome;
        };
        auto const answer = call("check_for_updates_manual");
        // Dispatching has returned, yet nothing is checked or answered: the work sits in the queue
        // until run_all plays the worker.
        EXPECT_FALSE(answer.answered());
        EXPECT_EQ(checks, 0);

        runtime.run_all();
        EXPECT_EQ(checks, 1);
        ASSERT_TRUE(answer.answered());
        if (value) {
            EXPECT_EQ(answer.value(), *value);
        }
        EXPECT_EQ(answer.error(), error);
    }
}

TEST_F(Dispatcher, ManualUpdateCheckThatThrowsIsAnsweredWithItsText)
{
    // The throw happens before the fake can call its answer callback, so the reply has to come
    // from a catch inside the spawned task. Uncaught, it would leave run_all and fail the test.
    update_check = []() -> Result<bool> { throw std::runtime_error("manifest reader failed"); };
    auto const answer = call("check_for_updates_manual");
    runtime.run_all();
    EXPECT_EQ(answer.error(), "manifest reader failed");
}

TEST_F(Dispatcher, ManualUpdateCheckThatThrowsSomethingElseIsStillAnswered)
{
    update_check = []() -> Result<bool> { throw 42; };
    auto const answer = call("check_for_updates_manual");
    runtime.run_all();
    // There is no text to pass on, so a fixed sentence is answered, unlike the print commands,
    // which put their name in it.
    EXPECT_EQ(answer.error(), "The update check failed");
}

}
