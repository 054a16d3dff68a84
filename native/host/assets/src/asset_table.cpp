/*
 * Reads a packed table of compressed files in place, without unpacking it first.
 * AssetTable::create checks the header, the sections and the offsets inside them once; the readers
 * after it do no bounds checks and depend on that. A key goes through find or find_page to the
 * shared lookup, which yields a slot, and the slot's entry leads to a stream or a run of hash
 * sources. get then hands the stream to decompress, whose decoder borrows its memory from a
 * DecoderScratch. Views handed out point into the image, so they are valid as long as its bytes
 * are.
 */
#include <korvane/assets/asset_table.hpp>

#include "perfect_hash.hpp"
#include "table_format.hpp"

#include <brotli/decode.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace korvane::assets {

namespace {

using namespace detail;

// Copies the bytes because the image need not be aligned for a 32-bit read. The value is taken in
// the machine's own byte order, and the caller must know that the four bytes lie inside the image.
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

bool fits(std::span<std::uint8_t const> image, std::uint64_t offset, std::uint64_t length)
{
    // Subtracts instead of adding offset and length, so huge values cannot wrap round into range.
    // In an image of 100 bytes, offset 90 with length 20 fails because 20 > 10; offset 100 with
    // length 0 passes.
    return offset <= image.size() && length <= image.size() - offset;
}

std::string_view text_at(std::span<std::uint8_t const> image, std::uint32_t offset, std::uint32_t length)
{
    return { reinterpret_cast<char const*>(image.data() + offset), length };
}

// The first two fields must stay the key's offset and length, as they are in PageEntry, because
// lookup reads them without knowing the kind of entry. Several entries may name the same value
// range.
struct Entry {
    std::uint32_t key_offset;
    std::uint32_t key_length;
    std::uint32_t value_offset;
    std::uint32_t value_length;
    std::uint32_t decoded_length;
};

Entry read_entry(std::span<std::uint8_t const> image, std::uint32_t table_offset, std::uint32_t index)
{
    // The index is widened before the multiplication, so that the product is formed in std::size_t
    // rather than in 32 bits.
    std::size_t const at = table_offset + std::size_t { index } * entry_size;
    return { read_u32(image, at), read_u32(image, at + 4), read_u32(image, at + 8), read_u32(image, at + 12), read_u32(image, at + 16) };
}

// A page's entry names its key and a run of the page source list.
struct PageEntry {
    std::uint32_t key_offset;
    std::uint32_t key_length;
    // An index into the page source list, not a byte offset; create checks that the whole run lies
    // inside that list.
    std::uint32_t first_source;
    std::uint32_t source_count;
};

PageEntry read_page_entry(std::span<std::uint8_t const> image, std::uint32_t table_offset, std::uint32_t index)
{
    std::size_t const at = table_offset + std::size_t { index } * page_entry_size;
    return { read_u32(image, at), read_u32(image, at + 4), read_u32(image, at + 8), read_u32(image, at + 12) };
}

HashSource read_hash_source(std::span<std::uint8_t const> image, std::uint32_t table_offset, std::uint32_t index)
{
    // Three 32-bit words are read: the kind, then the offset and length of the text. The text is a
    // view into the image.
    std::size_t const at = table_offset + std::size_t { index } * hash_source_size;
    return { static_cast<HashKind>(read_u32(image, at)), text_at(image, read_u32(image, at + 4), read_u32(image, at + 8)) };
}

std::optional<std::uint32_t> lookup(std::span<std::uint8_t const> image, std::uint64_t table_key, std::uint32_t count,
    std::uint32_t displacement_count, std::uint32_t entries_offset, std::size_t stride, std::uint32_t displacements_offset,
    std::string_view key)
{
    // An empty table may come with no displacement pairs, and the modulo below would then divide
    // by zero. For tables with entries create insists on at least one pair.
    if (count == 0)
        return std::nullopt;
    // One part of the hash picks a displacement pair, and that pair turns the parts into a slot.
    // This relies on slot_of giving a number below `count`, since the entry is read unchecked.
    HashParts const parts = split_hash(hash_key(table_key, key));
    std::size_t const pair_at = displacements_offset + std::size_t { parts.g % displacement_count } * displacement_size;
    std::uint32_t const slot = slot_of(parts, read_u32(image, pair_at), read_u32(image, pair_at + 4), count);
    // Every kind of entry starts with its key's offset and length.
    std::size_t const entry_at = entries_offset + std::size_t { slot } * stride;
    // An absent key also lands on some slot, so this comparison is what decides whether the key
    // exists.
    if (text_at(image, read_u32(image, entry_at), read_u32(image, entry_at + 4)) != key)
        return std::nullopt;
    return slot;
}

// Working memory of the Brotli decoder, kept per thread from one request to
// the next. A decoder's window is as large as the file (up to 4 MiB); fetched
// from the allocator and returned on every request, next to the response
// buffer, it makes the C library give the pages back to the system and fault
// them in again each time, which costs more than the decoding itself. Only
// scratch memory is kept: every request still decodes anew.
class DecoderScratch {
public:
    DecoderScratch() = default;
    // A copy would hold the same block pointers, and both destructors would free them. The decoder
    // also keeps this object's address while it runs.
    DecoderScratch(DecoderScratch const&) = delete;
    DecoderScratch& operator=(DecoderScratch const&) = delete;
    // Frees the blocks at rest. Those lent out are not in the list, so a decoder must be destroyed
    // before its scratch.
    ~DecoderScratch()
    {
        for (Header* block : m_blocks)
            std::free(block);
    }

    // Static functions in the shape Brotli's C interface expects; `opaque` is the scratch pointer
    // given when the decoder was created.
    static void* allocate(void* opaque, std::size_t size) { return static_cast<DecoderScratch*>(opaque)->take(size); }
    static void release(void* opaque, void* address) { static_cast<DecoderScratch*>(opaque)->give(address); }

private:
    // Each block starts with its capacity, so a released block can be kept.
    struct alignas(std::max_align_t) Header {
        // Usable bytes after the header, not counting the header itself. The type's alignment
        // makes the address right behind it fit for any ordinary object, as malloc's result would
        // be.
        std::size_t capacity;
    };
    // Smaller blocks go straight back to the allocator, so the list stays short and take can
    // search it from end to end.
    static constexpr std::size_t smallest_kept = 64 * 1024;
    // Limit on the sum of the kept blocks' capacities, which bounds what an idle thread holds on
    // to.
    static constexpr std::size_t most_kept = 8 * 1024 * 1024;

    void* take(std::size_t size)
    {
        // The smallest kept block that fits, unless it would waste over half.
        auto best = m_blocks.end();
        // For a request of 100 KiB, a kept block of 150 KiB qualifies because 75 <= 100, while one
        // of 400 KiB is passed over because 200 > 100. Among those that qualify the smallest wins.
        for (auto block = m_blocks.begin(); block != m_blocks.end(); ++block)
            if ((*block)->capacity >= size && (*block)->capacity / 2 <= size
                && (best == m_blocks.end() || (*block)->capacity < (*best)->capacity))
                best = block;
        if (best != m_blocks.end()) {
            Header* block = *best;
            m_blocks.erase(best);
            // Taken off the total because the block is now lent out; give adds the same capacity
            // again if it keeps the block.
            m_kept -= block->capacity;
            return block + 1;
        }
        auto* block = static_cast<Header*>(std::malloc(sizeof(Header) + size));
        // Null tells the decoder that memory ran out, and decompress then ends without a result.
        if (!block)
            return nullptr;
        // Must be set before the block is lent out: give has no other way to learn its size. A
        // reused block keeps its original capacity, even when the request was smaller.
        block->capacity = size;
        return block + 1;
    }

    void give(void* address)
    {
        // As with free, releasing a null address does nothing; stepping back to a header from it
        // would be invalid.
        if (!address)
            return;
        Header* block = static_cast<Header*>(address) - 1;
        // With 6 MiB kept, a released block of 4 MiB is freed because 10 exceeds 8, while one of 2
        // MiB is still kept.
        if (block->capacity < smallest_kept || m_kept + block->capacity > most_kept) {
            std::free(block);
            return;
        }
        m_blocks.push_back(block);
        m_kept += block->capacity;
    }

    std::vector<Header*> m_blocks;
    // Sum of the capacities in m_blocks; take and give must change both together.
    std::size_t m_kept { 0 };
};

// Decodes into a new buffer reserved at the size the generator recorded. The
// decoder's own window is drained straight into it (no zero-filling and no
// second copy), and it grows as needed should the stream hold more. A stream
// that is damaged, truncated or followed by stray bytes answers nothing.
std::optional<std::vector<std::uint8_t>> decompress(std::span<std::uint8_t const> stream, std::size_t expected_size)
{
#if defined(_WIN32)
    // MinGW's emulated thread-local storage can free a thread's objects before
    // their destructors run at thread exit (the scratch's blocks would then be
    // freed from freed memory): a scratch per call there.
    DecoderScratch scratch;
#else
    // Outlives the call, so the next decode on this thread finds the blocks again. Threads share
    // none, which is why no lock is needed.
    thread_local DecoderScratch scratch;
#endif
    // Declared after the scratch so that it is destroyed first, on every way out: destroying the
    // decoder returns its blocks through release, which needs the scratch alive.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(&DecoderScratch::allocate, &DecoderScratch::release, &scratch), &BrotliDecoderDestroyInstance);
    if (!decoder)
        return std::nullopt;

    std::vector<std::uint8_t> output;
    // Sets aside room without changing the size, so the inserts below append from the start and
    // need not reallocate while the recorded size holds.
    output.reserve(expected_size);
    std::size_t available_in = stream.size();
    std::uint8_t const* next_in = stream.data();
    for (;;) {
        // With no output room offered, the decoder keeps what it decodes in its own buffer and
        // stops when that is full, to be drained by the inner loop.
        std::size_t available_out = 0;
        BrotliDecoderResult const result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, nullptr, nullptr);
        bool took_output = false;
        while (BrotliDecoderHasMoreOutput(decoder.get())) {
            // Zero asks for as much as the decoder can hand over at once; the call replaces it
            // with the number of bytes given. The chunk belongs to the decoder and is valid until
            // its next call, so it is copied at once.
            std::size_t length = 0;
            std::uint8_t const* chunk = BrotliDecoderTakeOutput(decoder.get(), &length);
            output.insert(output.end(), chunk, chunk + length);
            took_output = took_output || length > 0;
        }
        // Judged after draining, since the last piece of output may come together with the success
        // result.
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            if (available_in != 0)
                return std::nullopt;
            return output;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            // A decoder that asks for room yet hands nothing over would spin.
            if (!took_output)
                return std::nullopt;
            // Leaves the switch, not the loop: the decoder is called again and goes on from where
            // available_in and next_in stand.
            break;
        // The whole stream was passed in at once, so a wish for more input means that it was cut
        // short.
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        case BROTLI_DECODER_RESULT_ERROR:
            return std::nullopt;
        }
    }
}

}

Result<AssetTable> AssetTable::create(std::span<std::uint8_t const> image)
{
    // Has to come first, because the header reads below trust that the image is at least this
    // long.
    if (image.size() < header::size)
        return make_error("asset table image is shorter than its header");
    if (std::memcmp(image.data(), image_magic, sizeof image_magic) != 0)
        return make_error("asset table image has the wrong signature");
    if (read_u32(image, header::version) != image_version)
        return make_error("asset table image has an unknown format version");
    // An exact match is required, so an image that was cut short or has bytes added is refused.
    if (read_u32(image, header::image_size) != image.size())
        return make_error("asset table image is not the size its header gives");

    AssetTable table;
    // Keeps the view, not the bytes. A failed check below returns an error in place of the table,
    // so a caller does not get one that is partly checked.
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

    // lookup takes a remainder by the number of pairs, so a table with entries and no pairs would
    // divide by zero.
    if ((table.m_entry_count > 0 && table.m_displacement_count == 0)
        || (table.m_page_count > 0 && table.m_page_displacement_count == 0))
        return make_error("asset table image has entries but no hash index");
    // The counts are widened to 64 bits before multiplying, so a large count cannot wrap to a
    // small length and pass. The loops below read from these sections and must therefore come
    // after this check.
    if (!fits(image, table.m_entries_offset, std::uint64_t { table.m_entry_count } * entry_size)
        || !fits(image, table.m_displacements_offset, std::uint64_t { table.m_displacement_count } * displacement_size)
        || !fits(image, table.m_script_hashes_offset, std::uint64_t { table.m_script_hash_count } * hash_source_size)
        || !fits(image, table.m_page_entries_offset, std::uint64_t { table.m_page_count } * page_entry_size)
        || !fits(image, table.m_page_displacements_offset, std::uint64_t { table.m_page_displacement_count } * displacement_size)
        || !fits(image, table.m_page_sources_offset, std::uint64_t { table.m_page_source_count } * hash_source_size))
        return make_error("asset table image has a section outside the image");

    for (std::uint32_t index = 0; index < table.m_entry_count; ++index) {
        Entry const entry = read_entry(image, table.m_entries_offset, index);
        if (!fits(image, entry.key_offset, entry.key_length) || !fits(image, entry.value_offset, entry.value_length))
            return make_error("asset table entry " + std::to_string(index) + " lies outside the image");
    }
    for (std::uint32_t index = 0; index < table.m_page_count; ++index) {
        PageEntry const entry = read_page_entry(image, table.m_page_entries_offset, index);
        if (!fits(image, entry.key_offset, entry.key_length)
            || std::uint64_t { entry.first_source } + entry.source_count > table.m_page_source_count)
            return make_error("page hash entry " + std::to_string(index) + " lies outside the image");
    }
    // Checks where each source's text lies; the words at 4 and 8 are the offset and length that
    // read_hash_source later uses unchecked. The records themselves were already found to lie
    // inside the image.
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

// Finds a slot in the file table. Page slots come from a separate index with its own hash key, so
// the two kinds of slot must not be mixed.
std::optional<std::uint32_t> AssetTable::find(std::string_view key) const
{
    return lookup(m_image, m_table_key, m_entry_count, m_displacement_count, m_entries_offset, entry_size,
        m_displacements_offset, key);
}

std::optional<std::uint32_t> AssetTable::find_page(std::string_view key) const
{
    return lookup(m_image, m_page_table_key, m_page_count, m_page_displacement_count, m_page_entries_offset,
        page_entry_size, m_page_displacements_offset, key);
}

std::optional<std::span<std::uint8_t const>> AssetTable::compressed(std::string_view key) const
{
    auto const slot = find(key);
    if (!slot)
        return std::nullopt;
    // A slot from find is below the entry count, and create checked that entry's ranges, so the
    // subspan cannot reach outside the image.
    Entry const entry = read_entry(m_image, m_entries_offset, *slot);
    return m_image.subspan(entry.value_offset, entry.value_length);
}

// Each call decodes again and keeps no result, so callers may change or move the buffer freely.
// The recorded length serves as a size to reserve, not as a check on the result.
std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const
{
    auto const slot = find(key);
    if (!slot)
        return std::nullopt;
    Entry const entry = read_entry(m_image, m_entries_offset, *slot);
    return decompress(m_image.subspan(entry.value_offset, entry.value_length), entry.decoded_length);
}

bool AssetTable::contains(std::string_view key) const
{
    return find(key).has_value();
}

std::vector<std::string_view> AssetTable::keys() const
{
    std::vector<std::string_view> keys;
    keys.reserve(m_entry_count);
    // Walks the slots directly without hashing, so the order is the one the index gave the keys.
    for (std::uint32_t index = 0; index < m_entry_count; ++index) {
        Entry const entry = read_entry(m_image, m_entries_offset, index);
        keys.push_back(text_at(m_image, entry.key_offset, entry.key_length));
    }
    return keys;
}

std::vector<HashSource> AssetTable::script_hashes() const
{
    // Builds a new list on each call, though the texts in it still point into the image.
    std::vector<HashSource> sources;
    sources.reserve(m_script_hash_count);
    for (std::uint32_t index = 0; index < m_script_hash_count; ++index)
        sources.push_back(read_hash_source(m_image, m_script_hashes_offset, index));
    return sources;
}

std::vector<HashSource> AssetTable::hash_sources(std::string_view html_key) const
{
    // A page without a list of its own still gets the script hashes. With 3 script hashes and a
    // page whose run starts at 4 and counts 2, the result holds those 3 followed by page sources 4
    // and 5. Duplicates between the two lists are not removed.
    std::vector<HashSource> sources = script_hashes();
    if (auto const slot = find_page(html_key)) {
        PageEntry const page = read_page_entry(m_image, m_page_entries_offset, *slot);
        for (std::uint32_t index = 0; index < page.source_count; ++index)
            sources.push_back(read_hash_source(m_image, m_page_sources_offset, page.first_source + index));
    }
    return sources;
}

}
