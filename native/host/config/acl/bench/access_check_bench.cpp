// The check runs before every page call. Figures are ratios within one run:
// each kind of call against a bare lookup of the key in the table.

#include <korvane/config/access_table.hpp>

#include <benchmark/benchmark.h>

namespace {

using namespace korvane::config;

OriginFacts const facts = program_origin_facts();

void bare_lookup(benchmark::State& state)
{
    auto const& allowed = main_window_access_table().allowed_commands();
    std::string const key = "plugin:window|is_maximized";
    for (auto _ : state)
        benchmark::DoNotOptimize(allowed.find(key));
}

void check(benchmark::State& state, char const* key, char const* page)
{
    auto const& table = main_window_access_table();
    AccessRequest const request { key, "main", "main", page };
    for (auto _ : state) {
        auto route = check_access(table, request, facts);
        benchmark::DoNotOptimize(route);
    }
}

}

BENCHMARK(bare_lookup);
BENCHMARK_CAPTURE(check, granted_service, "plugin:window|is_maximized", "korvane://localhost/index.html");
BENCHMARK_CAPTURE(check, own_command, "print_receipt", "korvane://localhost/index.html");
BENCHMARK_CAPTURE(check, refused_service, "plugin:window|set_title", "korvane://localhost/index.html");
BENCHMARK_CAPTURE(check, remote_page, "print_receipt", "https://pay.example.com/checkout?session=abc");
BENCHMARK_MAIN();
