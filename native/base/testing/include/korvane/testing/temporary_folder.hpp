#pragma once
// A fresh, empty folder under the system's temporary folder for one test, on every
// platform (mkdtemp is POSIX only). The caller removes it.

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace korvane::testing {

inline std::filesystem::path make_temporary_folder(std::string const& stem)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    auto const base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / (stem + "-" + std::to_string(random() % 1000000000000ULL));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error))
            return candidate;
        if (error)
            throw std::runtime_error("cannot create " + candidate.string() + ": " + error.message());
    }
    throw std::runtime_error("cannot create a temporary folder for " + stem);
}

}
