// One 2 KB receipt through print_raw on the Win32 spooler (under Wine, whose
// spooler hands the job to the private cupsd of win32-spooler-sandbox.sh).
// Prints the mean time of one job in nanoseconds as "win32_print_raw_receipt N";
// scripts/bench-windows-spooler.sh sets it against the CUPS layer's figure.

#include <korvane/printers/printers.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace korvane::printers;
    int const rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    std::vector<std::uint8_t> receipt { 0x1B, 0x40 };
    for (std::size_t i = 0; receipt.size() < 2048 - 3; ++i)
        receipt.push_back(static_cast<std::uint8_t>(i * 37 % 256));
    receipt.insert(receipt.end(), { 0x1D, 0x56, 0x00 });

    // One job first: the spooler's first call reads the printers from CUPS.
    if (auto first = print_raw(std::string("Receipt"), receipt); !first) {
        std::fprintf(stderr, "print_raw failed: %s\n", first.error().c_str());
        return 1;
    }
    auto const started = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        if (auto result = print_raw(std::string("Receipt"), receipt); !result) {
            std::fprintf(stderr, "print_raw failed: %s\n", result.error().c_str());
            return 1;
        }
    }
    auto const elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
    std::printf("win32_print_raw_receipt %lld\n", static_cast<long long>(elapsed.count() / rounds));
    return 0;
}
