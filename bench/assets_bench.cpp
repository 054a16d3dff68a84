// Serving the whole web build through the asset server (lookup, decompression,
// response) against the floor: a bare one-shot Brotli decode of the same
// streams into buffers of the right size. Also prints the stored size of the
// table against the size of the web build.

#include <korvane/assets/asset_server.hpp>
#include <korvane/assets/internal_origin.hpp>

#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using korvane::assets::AssetTable;
using korvane::assets::embedded_asset_table;

// The span is a view into the embedded table's image, so the compressed bytes are neither owned
// nor copied. The decoded size lets the bare decode run without growing a buffer.
struct Stream {
    std::span<std::uint8_t const> compressed;
    std::size_t decoded_size;
};

// Each URL is the page origin with a table key appended. The list is built on the first call and
// kept, so later passes reuse the same strings.
std::vector<std::string> const& request_urls()
{
    static std::vector<std::string> const urls = [] {
        std::vector<std::string> list;
        for (auto const key : embedded_asset_table().keys())
            list.push_back(std::string(korvane::assets::page_origin) + std::string(key));
        return list;
    }();
    return urls;
}

std::vector<Stream> const& streams()
{
    static std::vector<Stream> const list = [] {
        std::vector<Stream> all;
        AssetTable const& table = embedded_asset_table();
        // Each asset is decompressed here just to learn its length. Both optionals are
        // dereferenced directly, which relies on the keys coming from this same table and on every
        // stream decoding.
        for (auto const key : table.keys())
            all.push_back({ *table.compressed(key), table.get(key)->size() });
        return all;
    }();
    return list;
}

std::int64_t total_decoded_bytes()
{
    std::int64_t total = 0;
    for (auto const& stream : streams())
        total += static_cast<std::int64_t>(stream.decoded_size);
    return total;
}

void serve_every_asset(benchmark::State& state)
{
    AssetTable const& table = embedded_asset_table();
    for (auto _ : state) {
        for (auto const& url : request_urls()) {
            auto response = korvane::assets::serve_asset(table, url);
            benchmark::DoNotOptimize(response.body.data());
        }
    }
    // Both benchmarks count decoded rather than compressed bytes, so their throughput figures
    // compare directly.
    state.SetBytesProcessed(state.iterations() * total_decoded_bytes());
}

void bare_decode_every_stream(benchmark::State& state)
{
    // One buffer per stream, in the order of streams(), allocated before the timed loop so that
    // the floor holds no allocation cost.
    std::vector<std::vector<std::uint8_t>> outputs;
    for (auto const& stream : streams())
        outputs.emplace_back(stream.decoded_size);
    for (auto _ : state) {
        for (std::size_t at = 0; at < streams().size(); ++at) {
            // Brotli reads this as the buffer's capacity and overwrites it with the length
            // written, so it is set afresh for each decode.
            std::size_t size = outputs[at].size();
            BrotliDecoderDecompress(streams()[at].compressed.size(), streams()[at].compressed.data(), &size, outputs[at].data());
            benchmark::DoNotOptimize(outputs[at].data());
        }
    }
    state.SetBytesProcessed(state.iterations() * total_decoded_bytes());
}

BENCHMARK(serve_every_asset)->Unit(benchmark::kMillisecond);
BENCHMARK(bare_decode_every_stream)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration so the ratio can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(std::vector<Run> const& runs) override
    {
        // Aggregate rows such as mean and median are skipped. The accumulated time covers the
        // whole run, so 0.5 s over 250 iterations is kept as 0.002 s; with repetitions the last
        // one replaces those before.
        for (auto const& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    // Gives 0 for a benchmark that did not run, for instance one left out by a filter; main then
    // prints no ratio.
    double seconds(std::string const& name) const
    {
        auto const found = m_seconds.find(name);
        return found == m_seconds.end() ? 0.0 : found->second;
    }

private:
    std::map<std::string, double> m_seconds;
};

}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // These strings must match the function names given to BENCHMARK, or the lookup gives 0 and
    // the ratio line is not printed.
    double const floor = reporter.seconds("bare_decode_every_stream");
    double const served = reporter.seconds("serve_every_asset");
    if (floor > 0 && served > 0)
        std::printf("asset server against bare decode: %.3fx (aim <= 1.2x)\n", served / floor);

    std::uintmax_t dist_bytes = 0;
    for (auto const& item : std::filesystem::recursive_directory_iterator(KORVANE_DIST_DIR))
        if (item.is_regular_file())
            dist_bytes += item.file_size();
    std::size_t const stored = embedded_asset_table().image_size();
    std::printf("asset table: %zu assets, %zu stored streams, %zu bytes stored for %ju bytes in %s: %.3fx (aim <= 0.2x)\n",
        embedded_asset_table().size(), embedded_asset_table().stored_value_count(), stored, dist_bytes, KORVANE_DIST_DIR,
        dist_bytes ? static_cast<double>(stored) / static_cast<double>(dist_bytes) : 0.0);
    return 0;
}
