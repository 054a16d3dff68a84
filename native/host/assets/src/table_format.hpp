#pragma once

// Layout of the table image the generator writes and AssetTable reads. All
// numbers are little-endian; offsets count from the start of the image.
//
//   header (80 bytes, fields at the offsets below)
//   entries           entry_count × { key_offset, key_length, value_offset, value_length,
//                                     decoded_length }                                    (u32)
//   displacements     displacement_count × { d1, d2 }                                       (u32)
//   script hashes     script_hash_count × { kind, offset, length }                          (u32)
//   page entries      page_count × { key_offset, key_length, first_source, source_count }   (u32)
//   page displacements
//   page sources      page_source_count × { kind, offset, length }                          (u32)
//   bytes             keys, Brotli streams and hash-source texts

#include <cstddef>
#include <cstdint>

namespace korvane::assets::detail {

inline constexpr char image_magic[4] = { 'K', 'V', 'A', 'T' };
inline constexpr std::uint32_t image_version = 2;

namespace header {
inline constexpr std::size_t magic = 0;
inline constexpr std::size_t version = 4;
inline constexpr std::size_t table_key = 8;
inline constexpr std::size_t entry_count = 16;
inline constexpr std::size_t value_count = 20;
inline constexpr std::size_t displacement_count = 24;
inline constexpr std::size_t entries_offset = 28;
inline constexpr std::size_t displacements_offset = 32;
inline constexpr std::size_t script_hash_count = 36;
inline constexpr std::size_t script_hashes_offset = 40;
inline constexpr std::size_t page_count = 44;
inline constexpr std::size_t page_table_key = 48;
inline constexpr std::size_t page_displacement_count = 56;
inline constexpr std::size_t page_entries_offset = 60;
inline constexpr std::size_t page_displacements_offset = 64;
inline constexpr std::size_t page_source_count = 68;
inline constexpr std::size_t page_sources_offset = 72;
inline constexpr std::size_t image_size = 76;
inline constexpr std::size_t size = 80;
}

inline constexpr std::size_t entry_size = 20;
inline constexpr std::size_t page_entry_size = 16;
inline constexpr std::size_t displacement_size = 8;
inline constexpr std::size_t hash_source_size = 12;

}
