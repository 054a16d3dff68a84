// What a conversion costs. The pipe plumbing alone (a stand-in program that
// copies its input to its output) against the plain copy made without a
// converter, by document size; and Ghostscript itself on one receipt-sized
// page at the default 500 dpi against the 203 dpi of a thermal printer, in
// colour PNG and in 1-bit PBM. Compare figures as ratios within one run.

#include <korvane/printers/ghostscript.hpp>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace korvane::printers;

namespace {

fs::path folder;
std::string copier;

std::vector<std::uint8_t> document_of(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 % 251);
    return bytes;
}

// 80 mm wide, 200 mm long: a long receipt, with a few lines of text.
std::vector<std::uint8_t> receipt_page()
{
    std::string text = "%!PS\n<< /PageSize [227 567] >> setpagedevice\n/Courier findfont 9 scalefont setfont\n";
    for (int line = 0; line < 50; ++line)
        text += "10 " + std::to_string(550 - line * 11) + " moveto (Item " + std::to_string(line) + "    1 x 2.50     2.50) show\n";
    text += "showpage\n";
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

void copy_without_converter(benchmark::State& state)
{
    auto const document = document_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto converted = ghostscript_to_png(std::nullopt, document);
        benchmark::DoNotOptimize(converted);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void through_copying_child(benchmark::State& state)
{
    auto const document = document_of(static_cast<std::size_t>(state.range(0)));
    GhostscriptOptions const converter { copier, std::nullopt, std::nullopt };
    for (auto _ : state) {
        auto converted = ghostscript_to_png(converter, document);
        if (!converted || converted->size() != document.size()) {
            state.SkipWithError("the copying child did not answer the document");
            break;
        }
        benchmark::DoNotOptimize(converted);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void ghostscript_receipt(benchmark::State& state, char const* device, std::uint32_t dpi)
{
    auto const document = receipt_page();
    GhostscriptOptions const converter { std::string(default_ghostscript_program), std::string(device), dpi };
    std::size_t output = 0;
    for (auto _ : state) {
        auto converted = ghostscript_to_png(converter, document);
        if (!converted) {
            state.SkipWithError(converted.error().debug_text().c_str());
            break;
        }
        output = converted->size();
    }
    state.counters["output_bytes"] = static_cast<double>(output);
}

}

BENCHMARK(copy_without_converter)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(through_copying_child)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ghostscript_receipt, png16m_500dpi, "png16m", 500u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ghostscript_receipt, png16m_203dpi, "png16m", 203u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ghostscript_receipt, pbmraw_203dpi, "pbmraw", 203u)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    std::string pattern = (fs::temp_directory_path() / "korvane-gs-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return 1;
    folder = pattern;
    copier = (folder / "copy").string();
    std::ofstream(copier) << "#!/bin/sh\nexec cat\n";
    fs::permissions(copier, fs::perms::owner_all);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
