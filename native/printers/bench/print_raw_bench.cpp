// One receipt through print_raw against the same bytes through `lp -o raw`
// and through libcups' own job calls, plus a listing alone; all against a
// private cupsd started for the run. Figures are compared as ratios within
// this one run only.

#include "cups_sandbox.hpp"

#include <korvane/printers/cups_spooler.hpp>
#include <korvane/printers/printers.hpp>

#include <benchmark/benchmark.h>
#include <cups/cups.h>

#include <cstdio>
#include <fstream>
#include <map>

using namespace korvane::printers;
using korvane::printers::testing::CupsSandbox;
using korvane::printers::testing::run_process;

namespace {

// Times several ways of sending a receipt to, or listing printers from, one cupsd, then prints how
// their mean times compare. The BENCHMARK lines register the functions before main runs; main then
// starts the sandbox and fills these three globals, which the benchmarks read without checking, so
// that setup has to come before RunSpecifiedBenchmarks. Results pass through RatioReporter, whose
// map main reads once the runs are over.
CupsSandbox* sandbox = nullptr;
std::vector<std::uint8_t> receipt;
std::string receipt_file;

void print_raw_receipt(benchmark::State& state)
{
    // Built outside the timed loop, so constructing the spooler is not part of the figure.
    CupsSpooler spooler(sandbox->server(), sandbox->ipp_port());
    for (auto _ : state) {
        auto result = print_raw(spooler, std::string("Receipt"), receipt);
        if (!result) {
            // SkipWithError does not leave the loop by itself, hence the break; the run is then
            // marked as failed and its ratios are not printed.
            state.SkipWithError(result.error().c_str());
            break;
        }
    }
}

void lp_raw_receipt(benchmark::State& state)
{
    for (auto _ : state) {
        // The time of each iteration includes starting the lp process, not just the transfer.
        if (sandbox->run_tool({ "lp", "-s", "-d", "Receipt", "-o", "raw", "-t", "Korvane receipt", receipt_file }) != 0) {
            state.SkipWithError("lp failed");
            break;
        }
    }
}

void libcups_job_calls(benchmark::State& state)
{
    for (auto _ : state) {
        int const job = cupsCreateJob(CUPS_HTTP_DEFAULT, "Receipt", "Korvane receipt", 0, nullptr);
        // The final 1 marks this as the job's last document, so the job needs no separate close.
        if (job <= 0 || cupsStartDocument(CUPS_HTTP_DEFAULT, "Receipt", job, "Korvane receipt", CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
            state.SkipWithError("cupsCreateJob failed");
            break;
        }
        cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<char const*>(receipt.data()), receipt.size());
        cupsFinishDocument(CUPS_HTTP_DEFAULT, "Receipt");
    }
}

void enumerate_only(benchmark::State& state)
{
    CupsSpooler spooler(sandbox->server(), sandbox->ipp_port());
    for (auto _ : state)
        benchmark::DoNotOptimize(enumerate_printers(spooler));
}

void libcups_get_dests(benchmark::State& state)
{
    for (auto _ : state) {
        cups_dest_t* dests = nullptr;
        int const count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        cupsFreeDests(count, dests);
    }
}

// Keeps each benchmark's mean time so the ratios can be printed at the end.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    // Called as results come in. The key is the bare function name, because the full run name also
    // carries a min_time suffix that the lookups in main would not match. Failed runs and
    // aggregates are left out, and a repeated run overwrites the earlier one.
    void ReportRuns(std::vector<Run> const& runs) override
    {
        for (auto const& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                means[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> means;
};

}

// Times are stored in each benchmark's own unit, so benchmarks compared with each other must share
// one.
BENCHMARK(print_raw_receipt)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(libcups_job_calls)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(lp_raw_receipt)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(enumerate_only)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(libcups_get_dests)->Unit(benchmark::kMillisecond)->MinTime(0.5);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    auto started = CupsSandbox::start({ "Receipt" });
    if (!started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return 1;
    }
    // Keeps the sandbox alive until main returns; the global only borrows the pointer.
    auto owned = std::move(started).value();
    sandbox = owned.get();
    // Must precede the first CUPS_HTTP_DEFAULT call, which takes its server from this variable.
    setenv("CUPS_SERVER", sandbox->server().c_str(), 1);

    receipt.assign(2048, 0);
    // Cycles through printable ASCII: index 94 gives 0x7E, index 95 is back at 0x20.
    for (std::size_t i = 0; i < receipt.size(); ++i)
        receipt[i] = static_cast<std::uint8_t>(0x20 + i % 95);
    receipt_file = (sandbox->folder() / "receipt.bin").string();
    // The temporary stream closes at the end of this statement, so the file is complete before lp
    // reads it.
    std::ofstream(receipt_file, std::ios::binary).write(reinterpret_cast<char const*>(receipt.data()), static_cast<std::streamsize>(receipt.size()));

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Prints nothing if either benchmark was filtered out or failed. Means of 12 and 3 print 4.0x;
    // below 1.0x the first one was the quicker.
    auto const ratio = [&](char const* slower, char const* faster) {
        auto s = reporter.means.find(slower);
        auto f = reporter.means.find(faster);
        if (s != reporter.means.end() && f != reporter.means.end() && f->second > 0)
            std::printf("  %s / %s = %.1fx\n", slower, faster, s->second / f->second);
    };
    std::printf("Ratios (same run):\n");
    ratio("lp_raw_receipt", "print_raw_receipt");
    ratio("libcups_job_calls", "print_raw_receipt");
    ratio("libcups_get_dests", "enumerate_only");
    ratio("print_raw_receipt", "enumerate_only");
    return 0;
}
