/*
 * Answers asset lookups straight from a binary image of Brotli streams, without unpacking it
 * first. AssetTable::create checks the header, the sections and the records once; the readers
 * behind the other methods then index the image with no bounds checks of their own. Assets and
 * pages have separate hash tables that share one lookup routine: an asset entry leads to a stream,
 * a page entry to a run of hash sources. The table keeps only a span, so the image must outlive it
 * and every view it hands out; only the output of get is a fresh buffer.
 */
#include <korvane/assets/asset_table.hpp>

#include "perfect_hash.hpp"
#include "table_format.hpp"

#include <brotli/decode.h>

#include <cstring>
#include <memory>
#include <string>

namespace korvane::assets {

namespace {

using namespace detail;

// Copies the bytes because an offset need not be aligned for a direct 32-bit load. The value is
// taken in the machine's own byte order, and the caller must know that the offset is in range.
std::uint32_t read_u32(std::span<std::uint8_t const> image, std::size_t offset)
{
    std::uint32_t value;
    std::memcpy(&value, image.data() + offset, sizeof value);
    return value;
}

std::uint64_t read_u64(std::span<std::uint8_t const> image, std::size_t offset)
{
    std::uint64_t value;
    std::memcpy(&value, image.data() + offset, sizeof value);
    return value;
}

// Subtracts only after the offset is known to be in range, so no sum can wrap. In an image of 100
// bytes, offset 90 with length 10 fits, length 11 does not, and offset 100 fits only with length
// 0.
bool fits(std::span<std::uint8_t const> image, std::uint64_t offset, std::uint64_t length)
{
    return offset <= image.size() && length <= image.size() - offset;
}

std::string_view text_at(std::span<std::uint8_t const> image, std::uint32_t offset, std::uint32_t length)
{
    return { reinterpret_cast<char const*>(image.data() + offset), length };
}

// One record layout serves both tables. For an asset the value fields are a byte offset and byte
// length in the image; for a page they are the index of its first hash source and the number of
// sources.
struct Entry {
    std::uint32_t key_offset;
    std::uint32_t key_length;
    std::uint32_t value_offset;
    std::uint32_t value_length;
};

Entry read_entry(std::span<std::uint8_t const> image, std::uint32_t table_offset, std::uint32_t index)
{
    // The index is widened before the multiplication so that the product is not computed in 32
    // bits.
    std::size_t const at = table_offset + std::size_t { index } * entry_size;
    return { read_u32(image, at), read_u32(image, at + 4), read_u32(image, at + 8), read_u32(image, at + 12) };
}

// A record holds the kind, then the offset and length of its text; create has checked those last
// two for each source in both lists.
HashSource read_hash_source(std::span<std::uint8_t const> image, std::uint32_t table_offset, std::uint32_t index)
{
    std::size_t const at = table_offset + std::size_t { index } * hash_source_size;
    return { static_cast<HashKind>(read_u32(image, at)), text_at(image, read_u32(image, at + 4), read_u32(image, at + 8)) };
}

// Finds a key with a single probe: part of the hash picks a displacement pair, and the pair
// together with the hash gives the one slot where the key can be. There is no chain to follow on a
// mismatch.
std::optional<std::uint32_t> lookup(std::span<std::uint8_t const> image, std::uint64_t table_key, std::uint32_t count,
    std::uint32_t displacement_count, std::uint32_t entries_offset, std::uint32_t displacements_offset,
    std::string_view key)
{
    // An empty table may have no displacements either, and the modulo below would then divide by
    // zero.
    if (count == 0)
        return std::nullopt;
    HashParts const parts = split_hash(hash_key(table_key, key));
    std::size_t const pair_at = displacements_offset + std::size_t { parts.g % displacement_count } * displacement_size;
    std::uint32_t const slot = slot_of(parts, read_u32(image, pair_at), read_u32(image, pair_at + 4), count);
    Entry const entry = read_entry(image, entries_offset, slot);
    // An absent key hashes to some slot as well, so only comparing the stored text tells a hit
    // from a miss.
    if (text_at(image, entry.key_offset, entry.key_length) != key)
        return std::nullopt;
    return slot;
}

// Streams Brotli output into a buffer that starts at the compressed size and
// doubles as needed; a stream that is damaged, truncated or followed by
// stray bytes answers nothing.
std::optional<std::vector<std::uint8_t>> decompress(std::span<std::uint8_t const> stream)
{
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder)
        return std::nullopt;

    // The floor of 64 gives tiny streams room and keeps doubling effective, since a size of 0
    // would stay 0. A 10-byte stream starts with 64 bytes of output, then 128, then 256.
    std::vector<std::uint8_t> output(std::max<std::size_t>(stream.size(), 64));
    // The decoder advances the input pointer and count itself, so both live outside the loop and
    // carry over between rounds.
    std::size_t available_in = stream.size();
    std::uint8_t const* next_in = stream.data();
    std::size_t written = 0;
    for (;;) {
        std::size_t available_out = output.size() - written;
        // Worked out again each round because the resize below may move the buffer.
        std::uint8_t* next_out = output.data() + written;
        BrotliDecoderResult const result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        written = output.size() - available_out;
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            if (available_in != 0)
                return std::nullopt;
            output.resize(written);
            return output;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            output.resize(output.size() * 2);
            break;
        // The whole stream was offered from the first call, so a request for more input means that
        // it is cut short.
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        case BROTLI_DECODER_RESULT_ERROR:
            return std::nullopt;
        }
    }
}

}

Result<AssetTable> AssetTable::create(std::span<std::uint8_t const> image)
{
    // Must come first: the signature comparison and the header reads below do not check the length
    // themselves.
    if (image.size() < header::size)
        return make_error("asset table image is shorter than its header");
    if (std::memcmp(image.data(), image_magic, sizeof image_magic) != 0)
        return make_error("asset table image has the wrong signature");
    if (read_u32(image, header::version) != image_version)
        return make_error("asset table image has an unknown format version");
    if (read_u32(image, header::image_size) != image.size())
        return make_error("asset table image is not the size its header gives");

    AssetTable table;
    table.m_image = image;
    table.m_table_key = read_u64(image, header::table_key);
    table.m_entry_count = read_u32(image, header::entry_count);
    table.m_value_count = read_u32(image, header::value_count);
    table.m_displacement_count = read_u32(image, header::displacement_count);
    table.m_entries_offset = read_u32(image, header::entries_offset);
    table.m_displacements_offset = read_u32(image, header::displacements_offset);
    table.m_script_hash_count = read_u32(image, header::script_hash_count);
    table.m_script_hashes_offset = read_u32(image, header::script_hashes_offset);
    table.m_page_count = read_u32(image, header::page_count);
    table.m_page_table_key = read_u64(image, header::page_table_key);
    table.m_page_displacement_count = read_u32(image, header::page_displacement_count);
    table.m_page_entries_offset = read_u32(image, header::page_entries_offset);
    table.m_page_displacements_offset = read_u32(image, header::page_displacements_offset);
    table.m_page_source_count = read_u32(image, header::page_source_count);
    table.m_page_sources_offset = read_u32(image, header::page_sources_offset);

    // Lookup takes the hash modulo the displacement count, so a table with entries needs at least
    // one displacement.
    if ((table.m_entry_count > 0 && table.m_displacement_count == 0)
        || (table.m_page_count > 0 && table.m_page_displacement_count == 0))
        return make_error("asset table image has entries but no hash index");
    // Sizes are multiplied in 64 bits because a 32-bit product could wrap and pass: 300,000,000
    // records of 16 bytes make 4,800,000,000, beyond the 32-bit range. The loops below read these
    // sections, so this check has to precede them.
    if (!fits(image, table.m_entries_offset, std::uint64_t { table.m_entry_count } * entry_size)
        || !fits(image, table.m_displacements_offset, std::uint64_t { table.m_displacement_count } * displacement_size)
        || !fits(image, table.m_script_hashes_offset, std::uint64_t { table.m_script_hash_count } * hash_source_size)
        || !fits(image, table.m_page_entries_offset, std::uint64_t { table.m_page_count } * entry_size)
        || !fits(image, table.m_page_displacements_offset, std::uint64_t { table.m_page_displacement_count } * displacement_size)
        || !fits(image, table.m_page_sources_offset, std::uint64_t { table.m_page_source_count } * hash_source_size))
        return make_error("asset table image has a section outside the image");

    for (std::uint32_t index = 0; index < table.m_entry_count; ++index) {
        Entry const entry = read_entry(image, table.m_entries_offset, index);
        if (!fits(image, entry.key_offset, entry.key_length) || !fits(image, entry.value_offset, entry.value_length))
            return make_error("asset table entry " + std::to_string(index) + " lies outside the image");
    }
    for (std::uint32_t index = 0; index < table.m_page_count; ++index) {
        Entry const entry = read_entry(image, table.m_page_entries_offset, index);
        // The value fields are source indexes here, so they are held against the source count and
        // not the image size. With 10 sources, first index 8 and count 2 pass, while count 3
        // fails.
        if (!fits(image, entry.key_offset, entry.key_length)
            || std::uint64_t { entry.value_offset } + entry.value_length > table.m_page_source_count)
            return make_error("page hash entry " + std::to_string(index) + " lies outside the image");
    }
    auto const sources_fit = [&](std::uint32_t offset, std::uint32_t count) {
        for (std::uint32_t index = 0; index < count; ++index) {
            std::size_t const at = offset + std::size_t { index } * hash_source_size;
            if (!fits(image, read_u32(image, at + 4), read_u32(image, at + 8)))
                return false;
        }
        return true;
    };
    if (!sources_fit(table.m_script_hashes_offset, table.m_script_hash_count)
        || !sources_fit(table.m_page_sources_offset, table.m_page_source_count))
        return make_error("asset table hash source lies outside the image");
    return table;
}

// Gives the slot in the asset entries. It means nothing in the page table, which has its own hash
// key and displacements.
std::optional<std::uint32_t> AssetTable::find(std::string_view key) const
{
    return lookup(m_image, m_table_key, m_entry_count, m_displacement_count, m_entries_offset,
        m_displacements_offset, key);
}

std::optional<std::uint32_t> AssetTable::find_page(std::string_view key) const
{
    return lookup(m_image, m_page_table_key, m_page_count, m_page_displacement_count, m_page_entries_offset,
        m_page_displacements_offset, key);
}

// The view points into the image, and its range needs no check here because create tested each
// entry.
std::optional<std::span<std::uint8_t const>> AssetTable::compressed(std::string_view key) const
{
    auto const slot = find(key);
    if (!slot)
        return std::nullopt;
    Entry const entry = read_entry(m_image, m_entries_offset, *slot);
    return m_image.subspan(entry.value_offset, entry.value_length);
}

// Decompresses anew on each call. An unknown key and a stream that fails to decode both give
// nothing; contains tells the two apart.
std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const
{
    auto const stream = compressed(key);
    if (!stream)
        return std::nullopt;
    return decompress(*stream);
}

// Looks only at the index, so it can be true for a key whose stream does not decode.
bool AssetTable::contains(std::string_view key) const
{
    return find(key).has_value();
}

// Keys come in slot order, which follows the hash and not the alphabet.
std::vector<std::string_view> AssetTable::keys() const
{
    std::vector<std::string_view> keys;
    keys.reserve(m_entry_count);
    for (std::uint32_t index = 0; index < m_entry_count; ++index) {
        Entry const entry = read_entry(m_image, m_entries_offset, index);
        keys.push_back(text_at(m_image, entry.key_offset, entry.key_length));
    }
    return keys;
}

std::vector<HashSource> AssetTable::script_hashes() const
{
    std::vector<HashSource> sources;
    sources.reserve(m_script_hash_count);
    for (std::uint32_t index = 0; index < m_script_hash_count; ++index)
        sources.push_back(read_hash_source(m_image, m_script_hashes_offset, index));
    return sources;
}

// The sources common to all pages come first, then the page's own: first index 4 and count 2 add
// sources 4 and 5. An unknown page gets just the common ones.
std::vector<HashSource> AssetTable::hash_sources(std::string_view html_key) const
{
    std::vector<HashSource> sources = script_hashes();
    if (auto const slot = find_page(html_key)) {
        Entry const page = read_entry(m_image, m_page_entries_offset, *slot);
        for (std::uint32_t index = 0; index < page.value_length; ++index)
            sources.push_back(read_hash_source(m_image, m_page_sources_offset, page.value_offset + index));
    }
    return sources;
}

}
