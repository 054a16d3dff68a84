// print_raw of a 2 KB receipt through the Win32 spooler, timed on demand by
// scripts/bench-windows-spooler.sh (run under Wine against a private cupsd).
// Google Benchmark is not built for Windows here, so this is a plain loop:
// warm-up jobs, then jobs until at least the asked time has passed; it prints
// one line "print_raw_receipt <iterations> <mean milliseconds>".
//
//   win32_print_raw_bench.exe [PRINTER] [MIN_SECONDS]

#include <korvane/printers/printers.hpp>

#ifndef NOMINMAX
#    define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::string const printer = argc > 1 ? argv[1] : "Receipt";
    double const min_seconds = argc > 2 ? std::atof(argv[2]) : 1.0;

    // The same bytes as the Linux benchmark's receipt.
    std::vector<std::uint8_t> receipt(2048);
    for (std::size_t i = 0; i < receipt.size(); ++i)
        receipt[i] = static_cast<std::uint8_t>(0x20 + i % 95);

    for (int i = 0; i < 3; ++i) {
        auto const result = korvane::printers::print_raw(printer, receipt);
        if (!result) {
            std::fprintf(stderr, "print_raw failed: %s\n", result.error().c_str());
            return 1;
        }
    }

    LARGE_INTEGER frequency {};
    LARGE_INTEGER start {};
    LARGE_INTEGER now {};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    long iterations = 0;
    double elapsed = 0;
    do {
        auto const result = korvane::printers::print_raw(printer, receipt);
        if (!result) {
            std::fprintf(stderr, "print_raw failed: %s\n", result.error().c_str());
            return 1;
        }
        ++iterations;
        QueryPerformanceCounter(&now);
        elapsed = static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    } while (elapsed < min_seconds);
    std::printf("print_raw_receipt %ld %.4f\n", iterations, elapsed * 1000.0 / static_cast<double>(iterations));
    return 0;
}
