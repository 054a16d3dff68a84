// What checking an update package costs: minisign verification by package
// size (the prehashed "ED" form against the older "Ed" form), and reading a
// manifest up to the update decision. Compare the figures as ratios within
// one run.

#include "../tests/test_signer.hpp"

#include <korvane/updater/minisign.hpp>
#include <korvane/updater/release.hpp>

#include <benchmark/benchmark.h>

namespace {

using korvane::updater::testing::TestSigner;
namespace minisign = korvane::updater::minisign;

// Signing and decoding happen once, ahead of the timed loop, so the figures cover minisign::verify
// alone. `legacy` selects the signer's options; everything else is the same for both forms.
void verify_package(benchmark::State& state, bool legacy)
{
    TestSigner signer;
    std::vector<std::uint8_t> package(static_cast<std::size_t>(state.range(0)));
    // Fills the package with a repeatable pattern, cut to the low byte: 0, 131, then 262 - 256 =
    // 6.
    for (std::size_t i = 0; i < package.size(); ++i)
        package[i] = static_cast<std::uint8_t>(i * 131u);
    auto const key = minisign::decode_public_key(signer.public_key_base64());
    auto const signature = minisign::decode_signature(
        signer.signature_base64(package, legacy ? TestSigner::legacy_options() : TestSigner::Options {}));
    if (!key || !signature) {
        state.SkipWithError("could not make the test signature");
        return;
    }
    for (auto _ : state) {
        auto verified = minisign::verify(*key, *signature, package);
        benchmark::DoNotOptimize(verified);
        if (!verified)
            state.SkipWithError("verification failed");
    }
    // Gives the report a throughput next to the time, so different sizes can be compared: 10
    // iterations over 1 MiB count as 10 MiB.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_VerifyPrehashed(benchmark::State& state) { verify_package(state, false); }
void BM_VerifyLegacy(benchmark::State& state) { verify_package(state, true); }
// The sizes are 64 KiB, 1 MiB and 32 MiB, the same for both forms so that their rows can be set
// side by side.
BENCHMARK(BM_VerifyPrehashed)->Arg(64 << 10)->Arg(1 << 20)->Arg(32 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyLegacy)->Arg(64 << 10)->Arg(1 << 20)->Arg(32 << 20)->Unit(benchmark::kMicrosecond);

// Parsing the JSON text is part of each iteration, while the current version and the target keys
// are worked out once beforehand.
void BM_ManifestToDecision(benchmark::State& state)
{
    using namespace korvane::updater;
    // The long notes and signatures give the text a body to parse, and "v2.6.0" is newer than the
    // current "2.5.3", leading v included.
    auto const text = nlohmann::json { { "version", "v2.6.0" }, { "notes", std::string(2000, 'n') }, { "pub_date", "2026-12-01T08:00:00Z" },
        { "platforms",
            { { "darwin-aarch64", { { "url", "https://r.example/a.tar.gz" }, { "signature", std::string(420, 's') } } },
                { "linux-x86_64", { { "url", "https://r.example/l.sh" }, { "signature", std::string(420, 's') } } },
                { "windows-x86_64", { { "url", "https://r.example/w.exe" }, { "signature", std::string(420, 's') } } } } } }
                          .dump();
    auto const current = *parse_release_version("2.5.3");
    auto const keys = target_keys(build_target());
    for (auto _ : state) {
        auto release = parse_remote_release(nlohmann::json::parse(text));
        auto update = decide_update(*release, current, "2.5.3", keys);
        benchmark::DoNotOptimize(update);
    }
}
BENCHMARK(BM_ManifestToDecision);

}

BENCHMARK_MAIN();
