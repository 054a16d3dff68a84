#pragma once

// The compiled-in table of the page application's files: every file of the web
// build under the key "/" + its relative path, stored as one Brotli stream,
// found through a perfect-hash index (one hash, one displacement pair, one key
// comparison per lookup). The table is immutable; every method may run on any
// thread at the same time.

#include <korvane/result.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace korvane::assets {

enum class HashKind : std::uint8_t {
    Script = 0,
    Style = 1,
};

// A Content-Security-Policy hash source, e.g. 'sha256-<44 base64 characters>'.
struct HashSource {
    HashKind kind { HashKind::Script };
    std::string_view source;
};

class AssetTable {
public:
    // Reads a table image written by the asset-table generator and checks that
    // every offset in it stays inside the image. The bytes are not copied, so
    // they must outlive the table (the embedded image lives as long as the
    // process). Fails with a description when the image is malformed.
    static Result<AssetTable> create(std::span<std::uint8_t const> image);

    // The decompressed bytes of the entry whose key equals `key` byte for byte,
    // decompressed anew into a buffer the caller owns. Nothing when no entry
    // has that key or when its stored stream does not decompress.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

    // Whether an entry has exactly this key (no decompression).
    bool contains(std::string_view key) const;

    // The stored Brotli stream of an entry, as it lies in the image.
    std::optional<std::span<std::uint8_t const>> compressed(std::string_view key) const;

    // Number of keys, and of distinct stored streams (identical files share one).
    std::size_t size() const { return m_entry_count; }
    std::size_t stored_value_count() const { return m_value_count; }

    // Every key, in index order (which is no sort order).
    std::vector<std::string_view> keys() const;

    // Size of the whole image: keys, streams, index and hash lists.
    std::size_t image_size() const { return m_image.size(); }

    // The index's 64-bit table key and its number of displacement pairs.
    std::uint64_t table_key() const { return m_table_key; }
    std::size_t displacement_count() const { return m_displacement_count; }

    // The CSP hash source of every script (".js", ".mjs") of the build.
    std::vector<HashSource> script_hashes() const;

    // The hash sources for an HTML page: the script hash list together with the
    // page's own list from the page hash map.
    std::vector<HashSource> hash_sources(std::string_view html_key) const;

    // Number of pages that have their own list in the page hash map.
    std::size_t page_hash_count() const { return m_page_count; }

private:
    AssetTable() = default;

    std::optional<std::uint32_t> find(std::string_view key) const;
    std::optional<std::uint32_t> find_page(std::string_view key) const;

    std::span<std::uint8_t const> m_image;
    std::uint64_t m_table_key { 0 };
    std::uint32_t m_entry_count { 0 };
    std::uint32_t m_value_count { 0 };
    std::uint32_t m_displacement_count { 0 };
    std::uint32_t m_entries_offset { 0 };
    std::uint32_t m_displacements_offset { 0 };
    std::uint32_t m_script_hash_count { 0 };
    std::uint32_t m_script_hashes_offset { 0 };
    std::uint64_t m_page_table_key { 0 };
    std::uint32_t m_page_count { 0 };
    std::uint32_t m_page_displacement_count { 0 };
    std::uint32_t m_page_entries_offset { 0 };
    std::uint32_t m_page_displacements_offset { 0 };
    std::uint32_t m_page_sources_offset { 0 };
    std::uint32_t m_page_source_count { 0 };
};

// The table compiled into this program from the web build. Built on first use
// (a read of the image's header; nothing is copied or decompressed).
AssetTable const& embedded_asset_table();

}
