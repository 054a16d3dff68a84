// The CUPS spooler against a real, private cupsd (see cups-sandbox.sh).

#include "cups_sandbox.hpp"

#include <korvane/printers/cups_spooler.hpp>
#include <korvane/printers/printers.hpp>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace korvane::printers;
using korvane::printers::testing::CupsSandbox;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Names = std::vector<std::string>;

// Borrowed from the environment object below and valid only between its SetUp and TearDown, so
// nothing may use it during static initialisation.
CupsSandbox* sandbox = nullptr;

// Starts one daemon that all the tests in this program share. Jobs, queues and settings left by
// one test are therefore seen by the next, which is why several tests add a queue of their own or
// count from a starting value.
class SandboxEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Refusing and Stopped get their special behaviour just below, while Denied works normally
        // until its own test changes it. A fatal failure in here makes GoogleTest skip the tests.
        auto started = CupsSandbox::start({ "Receipt", "Kitchen", "bar-printer", "Refusing", "Stopped", "Denied" });
        ASSERT_TRUE(started.has_value()) << started.error();
        m_sandbox = std::move(started).value();
        sandbox = m_sandbox.get();
        ASSERT_EQ(sandbox->run_tool({ "cupsreject", "Refusing" }), 0);
        ASSERT_EQ(sandbox->run_tool({ "cupsdisable", "Stopped" }), 0);
        // The system spooler and libcups itself find this daemon, and no
        // default from the machine's user settings leaks in.
        setenv("CUPS_SERVER", sandbox->server().c_str(), 1);
        // The default destination test writes its lpoptions file under this folder, so the real
        // home folder is neither read nor changed by it.
        setenv("HOME", (sandbox->folder() / "home").c_str(), 1);
        unsetenv("LPDEST");
        unsetenv("PRINTER");
    }
    void TearDown() override
    {
        // The borrowed pointer is cleared before the object it points to is destroyed.
        sandbox = nullptr;
        m_sandbox.reset();
    }

private:
    std::unique_ptr<CupsSandbox> m_sandbox;
};

// Registration happens during static initialisation, before the tests run, and GoogleTest takes
// ownership of the object. The variable exists only to make that call happen.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new SandboxEnvironment);

CupsSpooler spooler_for_sandbox() { return CupsSpooler(sandbox->server(), sandbox->ipp_port()); }

// Holds a zero byte in the middle and a byte above 0x7F, so handling the payload as text would
// show up as a difference.
Bytes const drawer_pulse { 0x1B, 0x70, 0x00, 0x19, 0xFA };

// Gives exactly size bytes when size is 5 or more: for 2048, two leading bytes, 2043 filler bytes
// and three closing ones. Sizes below 3 must not be passed, because the unsigned subtraction would
// wrap round to a huge limit.
Bytes receipt_of(std::size_t size)
{
    Bytes bytes { 0x1B, 0x40 };
    // As 37 is odd, the filler runs through all 256 byte values before it repeats (0, 37, 74 and
    // so on, with i = 7 giving 259 % 256 = 3). A long receipt thus contains each byte value that a
    // filter might alter.
    for (std::size_t i = 0; bytes.size() < size - 3; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i * 37 % 256));
    bytes.insert(bytes.end(), { 0x1D, 0x56, 0x00 });
    return bytes;
}

// Owns the destination list that libcups allocates and frees it with the matching count; a copy
// would free it twice, so copying is deleted. The list comes from libcups directly and serves as
// the reference for the spooler's own answers. The default connection reaches the sandbox through
// CUPS_SERVER.
struct CupsDestinations {
    cups_dest_t* dests { nullptr };
    int count { 0 };
    CupsDestinations() { count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests); }
    ~CupsDestinations() { cupsFreeDests(count, dests); }
    CupsDestinations(CupsDestinations const&) = delete;
    CupsDestinations& operator=(CupsDestinations const&) = delete;
};

// The jobs of a queue as cupsd lists them (title and state), newest last.
std::vector<std::pair<std::string, ipp_jstate_t>> jobs_of(std::string const& queue, std::vector<int>* ids = nullptr)
{
    cups_job_t* jobs = nullptr;
    // The 0 asks for the jobs of all users, and the last argument includes finished jobs, so a job
    // that printed quickly is still listed. On failure the count is -1 and the result is simply
    // empty.
    int const count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    std::vector<std::pair<std::string, ipp_jstate_t>> listed;
    for (int i = 0; i < count; ++i) {
        listed.emplace_back(jobs[i].title, jobs[i].state);
        if (ids != nullptr)
            ids->push_back(jobs[i].id);
    }
    // Titles were copied into strings above, so nothing in the result points into the freed array.
    cupsFreeJobs(count, jobs);
    return listed;
}

}

TEST(CupsSpooler, ListsQueuesInLibcupsOrderWithTheirAttributes)
{
    auto spooler = spooler_for_sandbox();
    auto const printers = enumerate_printers(spooler);

    CupsDestinations destinations;
    Names libcups_order;
    for (int i = 0; i < destinations.count; ++i) {
        // libcups also lists saved instances of a queue as separate destinations; only the plain
        // queues are compared.
        if (destinations.dests[i].instance == nullptr)
            libcups_order.emplace_back(destinations.dests[i].name);
    }
    EXPECT_EQ(collect_printer_names(printers), libcups_order);
    // Letter case is ignored in this order, or bar-printer would come last. The positions 3 and 5
    // used below depend on this list. It holds only while no other queue exists, so this test has
    // to run before those that add queues to the shared daemon.
    EXPECT_EQ(libcups_order, (Names { "bar-printer", "Denied", "Kitchen", "Receipt", "Refusing", "Stopped" }));

    auto const& receipt = printers.at(3);
    EXPECT_EQ(receipt.system_name, "Receipt");
    EXPECT_EQ(receipt.port_name, "socket://127.0.0.1:" + std::to_string(sandbox->listener_port("Receipt")));
    EXPECT_EQ(receipt.driver_name, "Local Raw Printer");
    EXPECT_EQ(receipt.empty_text, "");
    EXPECT_EQ(receipt.state_reasons, Names { "none" });
    EXPECT_EQ(receipt.state, PrinterState::Ready);

    // The same daemon over its loopback port lists the same queues.
    CupsSpooler over_tcp("127.0.0.1", sandbox->ipp_port());
    EXPECT_EQ(list_printer_names(over_tcp), libcups_order);

    auto const& stopped = printers.at(5);
    EXPECT_EQ(stopped.state_reasons, Names { "paused" });
    EXPECT_EQ(stopped.state, PrinterState::Paused);
}

TEST(CupsSpooler, DefaultFlagFollowsTheDefaultDestinationLikeLibcups)
{
    auto spooler = spooler_for_sandbox();
    // Collects the names of all flagged printers rather than the first, so two defaults or none at
    // all would fail the comparison too.
    auto const defaults = [&] {
        Names names;
        for (auto const& printer : enumerate_printers(spooler)) {
            if (printer.is_default)
                names.push_back(printer.name);
        }
        return names;
    };
    auto const libcups_defaults = [] {
        CupsDestinations destinations;
        Names names;
        for (int i = 0; i < destinations.count; ++i) {
            if (destinations.dests[i].is_default)
                names.emplace_back(destinations.dests[i].name);
        }
        return names;
    };

    // The steps below go from the weakest source to the strongest: the server's default, then
    // lpoptions, then LPDEST. Each result is checked against a fixed name and against libcups.
    ASSERT_EQ(sandbox->run_tool({ "lpadmin", "-d", "Kitchen" }), 0);
    EXPECT_EQ(defaults(), Names { "Kitchen" });
    EXPECT_EQ(defaults(), libcups_defaults());

    // The user's own choice in lpoptions comes before the server's.
    std::filesystem::create_directories(sandbox->folder() / "home" / ".cups");
    // The Dest line only stores options for Kitchen; the Default line is what makes bar-printer
    // the default. The temporary stream closes at the end of this statement, so the file is
    // complete before it is read.
    std::ofstream(sandbox->folder() / "home" / ".cups" / "lpoptions") << "Dest Kitchen copies=1\nDefault bar-printer\n";
    EXPECT_EQ(defaults(), Names { "bar-printer" });
    EXPECT_EQ(defaults(), libcups_defaults());

    setenv("LPDEST", "Receipt", 1);
    EXPECT_EQ(defaults(), Names { "Receipt" });
    EXPECT_EQ(defaults(), libcups_defaults());
    // Both overrides are taken away again so that later tests do not inherit them. Kitchen being
    // the default once more shows that neither was remembered.
    unsetenv("LPDEST");
    std::filesystem::remove(sandbox->folder() / "home" / ".cups" / "lpoptions");
    EXPECT_EQ(defaults(), Names { "Kitchen" });

    // The first listed printer is still what a print without a name uses.
    EXPECT_EQ(first_printer_name(spooler), std::optional<std::string>("bar-printer"));
}

TEST(CupsSpooler, PrintRawDeliversExactlyTheBytesInOneConnection)
{
    auto spooler = spooler_for_sandbox();
    auto const receipt = receipt_of(2048);

    ASSERT_TRUE(print_raw(spooler, std::string("Receipt"), drawer_pulse).has_value());
    // Waiting here before the second print keeps the two jobs apart, so the next comparison can
    // expect both payloads in order. The count also assumes that Receipt had no connections before
    // this test.
    EXPECT_EQ(sandbox->wait_for_received("Receipt", 1), std::vector<Bytes> { drawer_pulse });

    ASSERT_TRUE(print_raw(spooler, std::string("Receipt"), receipt).has_value());
    EXPECT_EQ(sandbox->wait_for_received("Receipt", 2), (std::vector<Bytes> { drawer_pulse, receipt }));

    // Without a name: the first listed queue.
    ASSERT_TRUE(print_raw(spooler, std::nullopt, drawer_pulse).has_value());
    EXPECT_EQ(sandbox->wait_for_received("bar-printer", 1), std::vector<Bytes> { drawer_pulse });

    auto const jobs = jobs_of("Receipt");
    ASSERT_FALSE(jobs.empty());
    // The nameless print went to bar-printer, so the newest job here is the receipt, carrying the
    // title used when the caller gives none.
    EXPECT_EQ(jobs.back().first, "Korvane receipt");
}

TEST(CupsSpooler, CopiesTravelAsOneDocument)
{
    auto spooler = spooler_for_sandbox();
    auto const job = print_raw_job(spooler, "Kitchen", std::string("Two copies"), drawer_pulse, { { "copies", "2" } });
    ASSERT_TRUE(job.has_value());
    // The identifier is cupsd's own number for the job.
    std::vector<int> ids;
    auto const jobs = jobs_of("Kitchen", &ids);
    ASSERT_FALSE(jobs.empty());
    EXPECT_EQ(jobs.back().first, "Two copies");
    EXPECT_EQ(*job, static_cast<JobId>(ids.back()));
    // Two copies of the 5-byte payload must arrive as 10 bytes in a single connection, not as two
    // connections of 5 bytes.
    Bytes twice = drawer_pulse;
    twice.insert(twice.end(), drawer_pulse.begin(), drawer_pulse.end());
    EXPECT_EQ(sandbox->wait_for_received("Kitchen", 1), std::vector<Bytes> { twice });
}

TEST(CupsSpooler, EmptyPayloadStillMakesOneFinishedJob)
{
    // A queue of its own makes the later check for exactly one job possible.
    ASSERT_TRUE(sandbox->add_queues({ "Empty" }).has_value());
    auto spooler = spooler_for_sandbox();
    ASSERT_TRUE(print_raw(spooler, std::string("Empty"), {}).has_value());

    std::vector<std::pair<std::string, ipp_jstate_t>> jobs;
    for (int attempt = 0; attempt < 200; ++attempt) {
        jobs = jobs_of("Empty");
        // The IPP job states are ordered numbers: canceled, aborted and completed come after
        // pending, held, processing and stopped, so this comparison means the job has ended. The
        // loop allows about 4 seconds, 200 tries of 20 ms each.
        if (!jobs.empty() && jobs.back().second >= IPP_JSTATE_CANCELED)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // cupsd keeps no empty document, so the closed job ends at once (as
    // aborted) instead of waiting in the queue for a document that never comes.
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].first, "Korvane receipt");
    EXPECT_GE(jobs[0].second, IPP_JSTATE_CANCELED);
    // Whether a connection is opened at all is left open here; if there is one, it must carry no
    // bytes.
    for (auto const& connection : sandbox->received("Empty"))
        EXPECT_TRUE(connection.empty());
}

TEST(CupsSpooler, MissingPrinterTexts)
{
    auto spooler = spooler_for_sandbox();
    // Queue names are matched by exact case, so receipt does not find Receipt. This call reports a
    // missing name with a plain message, whereas print_raw_job below returns a structured error
    // for it.
    auto const result = print_raw(spooler, std::string("receipt"), drawer_pulse);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "No printer selected and no printers installed");

    // Names that are not queues, including ones that would change the request path.
    for (std::string name : { "Nowhere", "../admin", "Receipt/jobs", "Receipt?x", "", "Re ceipt" }) {
        auto const job = print_raw_job(spooler, name, std::string("Job"), drawer_pulse, {});
        ASSERT_FALSE(job.has_value()) << name;
        EXPECT_EQ(job.error().debug_text(), R"(PrintersError { message: "OpenPrinterW failed", failure: JobFailure, backtrace: <disabled> })") << name;
    }
}

// cupsd takes queue names of up to 127 bytes: the longest one prints, and a
// name one byte longer is refused before any request is made.
TEST(CupsSpooler, AQueueNameOfUpTo127BytesOpens)
{
    auto spooler = spooler_for_sandbox();
    std::string const longest(127, 'q');
    ASSERT_TRUE(sandbox->add_queues({ longest }).has_value());
    ASSERT_TRUE(print_raw(spooler, longest, drawer_pulse).has_value());
    EXPECT_EQ(sandbox->wait_for_received(longest, 1), std::vector<Bytes> { drawer_pulse });

    auto const job = print_raw_job(spooler, longest + "q", std::string("Job"), drawer_pulse, {});
    ASSERT_FALSE(job.has_value());
    EXPECT_EQ(job.error().message, "OpenPrinterW failed");
}

TEST(CupsSpooler, RefusedJobGivesTheStartDocumentTextAndLeavesNoJob)
{
    auto spooler = spooler_for_sandbox();
    // The queue's jobs are counted before and after, so the check is that a refusal adds none.
    auto const before = jobs_of("Refusing").size();
    auto const result = print_raw(spooler, std::string("Refusing"), drawer_pulse);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), R"(PrintersError { message: "StartDocPrinterW failed", failure: JobFailure, backtrace: <disabled> })");
    EXPECT_EQ(jobs_of("Refusing").size(), before);

    // A queue that accepts jobs but not from this user refuses the job only
    // when it arrives with its document; that still reads as a refused start.
    ASSERT_EQ(sandbox->run_tool({ "lpadmin", "-p", "Denied", "-u", std::string("deny:") + cupsUser() }), 0);
    auto const denied = print_raw(spooler, std::string("Denied"), drawer_pulse);
    ASSERT_FALSE(denied.has_value());
    EXPECT_EQ(denied.error(), R"(PrintersError { message: "StartDocPrinterW failed", failure: JobFailure, backtrace: <disabled> })");
    EXPECT_TRUE(sandbox->received("Denied").empty());

    // A data type CUPS cannot take is refused the same way.
    auto const job = print_raw_job(spooler, "Kitchen", std::string("Job"), drawer_pulse, { { "document-format", "NT EMF 1.008" } });
    ASSERT_FALSE(job.has_value());
    EXPECT_EQ(job.error().message, "StartDocPrinterW failed");
}

TEST(CupsSpooler, StoppedQueueAcceptsTheJobAndHoldsIt)
{
    auto spooler = spooler_for_sandbox();
    // Success means that cupsd accepted the job, not that anything was printed: the queue was
    // disabled during set-up, so the job stays pending and the listener receives nothing.
    ASSERT_TRUE(print_raw(spooler, std::string("Stopped"), drawer_pulse).has_value());
    auto const jobs = jobs_of("Stopped");
    ASSERT_FALSE(jobs.empty());
    EXPECT_EQ(jobs.back().second, IPP_JSTATE_PENDING);
    EXPECT_TRUE(sandbox->received("Stopped").empty());
}

TEST(CupsSpooler, APrinterAddedBetweenCallsIsSeenByTheNextOne)
{
    auto spooler = spooler_for_sandbox();
    // The same spooler object is used before and after the queue is added. The failed print must
    // not leave a remembered printer list that hides Late from the later calls.
    EXPECT_FALSE(print_raw(spooler, std::string("Late"), drawer_pulse).has_value());
    ASSERT_TRUE(sandbox->add_queues({ "Late" }).has_value());
    auto const names = list_printer_names(spooler);
    EXPECT_NE(std::find(names.begin(), names.end(), "Late"), names.end());
    ASSERT_TRUE(print_raw(spooler, std::string("Late"), drawer_pulse).has_value());
    EXPECT_EQ(sandbox->wait_for_received("Late", 1), std::vector<Bytes> { drawer_pulse });
}

TEST(CupsSpooler, SystemSpoolerFollowsCupsServer)
{
    // These calls pass no spooler and so use the system one, which has to find the sandbox through
    // the CUPS_SERVER value set at start-up.
    auto const names = list_printer_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "Receipt"), names.end());
    // Kitchen may already hold connections from an earlier test, so the wait below asks for one
    // more than there are now.
    auto const before = sandbox->received("Kitchen").size();
    ASSERT_TRUE(print_raw(std::string("Kitchen"), drawer_pulse).has_value());
    auto const received = sandbox->wait_for_received("Kitchen", before + 1);
    ASSERT_EQ(received.size(), before + 1);
    EXPECT_EQ(received.back(), drawer_pulse);
}

TEST(CupsSpooler, AConvertedDocumentReachesThePrinterAsGhostscriptsOutput)
{
    // A one-page PostScript document of 72 x 36 points, at 50 dpi.
    std::string const postscript = "%!PS\n<< /PageSize [72 36] >> setpagedevice\nnewpath 4 4 moveto 68 32 lineto stroke showpage\n";
    Bytes const document(postscript.begin(), postscript.end());
    // At 50 dpi the page of 72 x 36 points becomes 50 x 25 pixels, since 72 points make an inch.
    GhostscriptOptions const converter { std::string("gs"), std::nullopt, 50u };
    // The expected bytes come from running the same converter directly, so the comparison at the
    // end relies on Ghostscript giving identical output for identical input.
    auto const expected = ghostscript_to_png(converter, document);
    ASSERT_TRUE(expected.has_value()) << expected.error().debug_text();
    // Checked with a fatal assertion because the next line reads the first four bytes.
    ASSERT_GT(expected->size(), 8u);
    EXPECT_EQ(Bytes(expected->begin(), expected->begin() + 4), (Bytes { 0x89, 'P', 'N', 'G' }));

    ASSERT_TRUE(sandbox->add_queues({ "Labels" }).has_value());
    auto spooler = spooler_for_sandbox();
    // The queue is raw, so cupsd does not convert anything: the PNG must already be made when the
    // job is submitted, and the PostScript source must not reach the listener.
    auto const job = print_document(spooler, "Labels", document, PrintJobOptions { std::string("Label"), {}, converter });
    ASSERT_TRUE(job.has_value()) << job.error().debug_text();
    EXPECT_EQ(sandbox->wait_for_received("Labels", 1), std::vector<Bytes> { *expected });
}
