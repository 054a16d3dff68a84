/*
 * Loads test fixtures from the paths given by the KORVANE_FIXTURE_DIR and KORVANE_FIXTURE_IMAGE
 * macros. The image and the table made from it are function-local statics, loaded on first use and
 * then shared by later callers. Failures throw, so a test needs no error handling of its own.
 */
#pragma once

// Helpers shared by the asset tests: reading fixture files and the fixture table.

#include <korvane/assets/asset_table.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::assets::testing {

inline std::vector<std::uint8_t> read_file(std::filesystem::path const& path)
{
    // Opening at the end lets tellg() answer the file size; the seek back to 0 must come before
    // the read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        throw std::runtime_error("cannot open " + path.string());
    std::vector<std::uint8_t> contents(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(contents.data()), static_cast<std::streamsize>(contents.size())))
        throw std::runtime_error("cannot read " + path.string());
    return contents;
}

inline std::vector<std::uint8_t> fixture_file(std::string_view key)
{
    // The leading "/" has to go, because joining a path with an absolute one would discard the
    // fixture folder.
    return read_file(std::filesystem::path(KORVANE_FIXTURE_DIR) / std::filesystem::path(key.substr(1)));
}

inline std::vector<std::uint8_t> bytes(std::string_view text)
{
    return { text.begin(), text.end() };
}

// The fixture image stays alive for the whole test run, as the embedded one does.
inline std::vector<std::uint8_t> const& fixture_image()
{
    static std::vector<std::uint8_t> const image = read_file(KORVANE_FIXTURE_IMAGE);
    return image;
}

inline AssetTable const& fixture_table()
{
    static AssetTable const table = [] {
        auto created = AssetTable::create(fixture_image());
        if (!created)
            throw std::runtime_error(created.error());
        return std::move(created).value();
    }();
    return table;
}

}
