#pragma once

// Builds the asset table image from the files of the web build. Used by the
// build-time generator and by tests that make small tables of their own.

#include <korvane/result.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::assets::writer {

struct SourceFile {
    std::string key;
    std::vector<std::uint8_t> contents;
};

// A perfect-hash index over a list of keys: `slots[i]` is the entry position
// of keys[i]; every key has its own position.
struct PerfectHashIndex {
    std::uint64_t table_key { 0 };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> displacements;
    std::vector<std::uint32_t> slots;
};

// Finds an index for distinct keys. Deterministic: the same keys give the
// same index. Fails only when no table key among many places every key.
Result<PerfectHashIndex> build_perfect_hash(std::vector<std::string_view> const& keys);

// Every regular file under `folder`, keyed "/" + its path relative to the
// folder with "/" separators, sorted by key.
Result<std::vector<SourceFile>> read_folder(std::filesystem::path const& folder);

// 'sha256-<base64 of the SHA-256 digest>' (53 characters).
std::string csp_hash_source(std::vector<std::uint8_t> const& contents);

struct ImageOptions {
    int quality { 11 };
    unsigned threads { 0 }; // 0: one per hardware thread
};

// The whole table image: each distinct content compressed once, the index, the
// script hash list of every ".js"/".mjs" file, and an empty page hash map.
Result<std::vector<std::uint8_t>> build_image(std::vector<SourceFile> const& files, ImageOptions options = {});

}
