// What a print costs the UI thread before the spooler is asked: reading the
// arguments and decoding the payload. Figures are compared as ratios within
// one run: the strict decoder against copying the same bytes, and the whole
// print_receipt path against the decoder alone.

#include <korvane/commands/base64.hpp>
#include <korvane/commands/dispatcher.hpp>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds text that the strict decoder accepts: standard alphabet, full padding, zero unused bits.
// One leftover byte 0x1b gives the indices 6 and 48, so the text is "Gw==".
std::string encode(std::vector<std::uint8_t> const& bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t const group = static_cast<std::uint32_t>(bytes[i]) << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        for (int shift : { 18, 12, 6, 0 })
            out += alphabet[(group >> shift) & 63];
    }
    if (std::size_t const rest = bytes.size() - i; rest > 0) {
        // Bytes that do not exist stay zero in the group. The low bits of the last symbol are then
        // zero too, which decode_base64_strict insists on.
        std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (rest == 2)
            group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        // Two leftover bytes need three symbols and one "=", one leftover byte needs two symbols
        // and two.
        out += rest == 2 ? alphabet[(group >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// A receipt-sized payload: mostly printable text with ESC/POS commands.
std::vector<std::uint8_t> receipt_bytes(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    // The content depends on the size alone, so runs see the same bytes. Outside the 0x1b
    // positions the values run from 32 to 121, all printable ASCII.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = i % 48 == 0 ? 0x1b : static_cast<std::uint8_t>(' ' + i % 90);
    return bytes;
}

void copy_bytes(benchmark::State& state)
{
    auto const bytes = receipt_bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Allocated inside the loop because the decoder also allocates its result on each call;
        // the ratio would otherwise compare different work.
        std::vector<std::uint8_t> copy(bytes.size());
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void decode_strict(benchmark::State& state)
{
    // Encoding stays outside the loop, so only decoding is timed.
    auto const text = encode(receipt_bytes(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        auto decoded = korvane::commands::decode_base64_strict(text);
        benchmark::DoNotOptimize(decoded);
    }
    // Counts decoded bytes, not characters of text, to match copy_bytes: 64 bytes arrive as 88
    // characters but count as 64.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void print_receipt_path(benchmark::State& state)
{
    using namespace korvane;
    auto const text = encode(receipt_bytes(static_cast<std::size_t>(state.range(0))));
    commands::CommandDependencies dependencies;
    // print_receipt never calls this, yet it must be set: the dispatcher rejects every printer
    // command when either printer function is empty, and the loop would then time a rejection.
    dependencies.printers.list_printer_names = [] { return std::vector<std::string> { "EPSON TM-T20III" }; };
    dependencies.printers.print_raw = [](std::optional<std::string> const&, std::span<std::uint8_t const> bytes) -> Result<void> {
        benchmark::DoNotOptimize(bytes.data());
        return {};
    };
    Json const arguments { { "printer", "EPSON TM-T20III" }, { "dataBase64", text } };
    for (auto _ : state) {
        // Building the invocation is part of the timed work; build_invocation measures that share
        // alone.
        Invocation invocation { "print_receipt", arguments, Responder([](Result<Json>) {}), "main", "main", "" };
        benchmark::DoNotOptimize(commands::invoke_handler(invocation, dependencies));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// What the bridge pays anyway to hand the arguments over: the baseline of the
// path above.
void build_invocation(benchmark::State& state)
{
    using namespace korvane;
    auto const text = encode(receipt_bytes(static_cast<std::size_t>(state.range(0))));
    Json const arguments { { "printer", "EPSON TM-T20III" }, { "dataBase64", text } };
    // Sets no byte count, so compare its time per iteration, not a throughput, with
    // print_receipt_path.
    for (auto _ : state) {
        Invocation invocation { "print_receipt", arguments, Responder([](Result<Json>) {}), "main", "main", "" };
        benchmark::DoNotOptimize(invocation.payload);
    }
}

}

// Sizes are payload bytes before encoding. None is a multiple of three, so the padded tail is
// always exercised: 2048 leaves two bytes over, 64 and 65536 leave one.
BENCHMARK(build_invocation)->Arg(64)->Arg(2048)->Arg(65536);
BENCHMARK(copy_bytes)->Arg(64)->Arg(2048)->Arg(65536);
BENCHMARK(decode_strict)->Arg(64)->Arg(2048)->Arg(65536);
BENCHMARK(print_receipt_path)->Arg(64)->Arg(2048)->Arg(65536);
BENCHMARK_MAIN();
