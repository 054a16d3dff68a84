/*
 * Turns a list of files into one binary image that can be searched by key with a single hash. The
 * index search groups keys into buckets and tries displacement pairs until each key has a slot of
 * its own, starting over with another table key when that fails. Building the image then runs in a
 * fixed order: index, grouping of equal contents, parallel compression, script hashes, layout, and
 * finally the variable-length bytes. Index, value numbers and streams are tied together by
 * position in the file list, so that list must not change order in between.
 */
#include "table_writer.hpp"

#include "../src/perfect_hash.hpp"
#include "../src/table_format.hpp"

#include <korvane/assets/asset_table.hpp>

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <thread>

namespace korvane::assets::writer {

namespace {

using namespace detail;

bool ends_with(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string base64(std::uint8_t const* data, std::size_t length)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each started group of three bytes becomes four characters: 32 bytes give (32 + 2) / 3 * 4 =
    // 44.
    out.reserve((length + 2) / 3 * 4);
    for (std::size_t at = 0; at < length; at += 3) {
        std::uint32_t chunk = std::uint32_t { data[at] } << 16;
        if (at + 1 < length)
            chunk |= std::uint32_t { data[at + 1] } << 8;
        if (at + 2 < length)
            chunk |= data[at + 2];
        out += alphabet[(chunk >> 18) & 63];
        out += alphabet[(chunk >> 12) & 63];
        // Bytes missing from the last group are written as "=". With 32 bytes the last group holds
        // two, so the text ends in one "=".
        out += at + 1 < length ? alphabet[(chunk >> 6) & 63] : '=';
        out += at + 2 < length ? alphabet[chunk & 63] : '=';
    }
    return out;
}

// The next table key to try; a fixed start keeps the output reproducible.
std::uint64_t next_table_key(std::uint64_t previous)
{
    return mix64(previous + 0x9e3779b97f4a7c15ULL);
}

// Makes one attempt with a given table key and answers nullopt when some bucket cannot be placed.
// There are exactly as many slots as keys, so a success fills the table without gaps.
std::optional<PerfectHashIndex> try_table_key(std::vector<std::string_view> const& keys, std::uint64_t table_key)
{
    auto const count = static_cast<std::uint32_t>(keys.size());
    std::uint32_t const bucket_count = bucket_count_for(count);

    std::vector<HashParts> parts;
    parts.reserve(count);
    std::vector<std::vector<std::uint32_t>> buckets(bucket_count);
    for (std::uint32_t index = 0; index < count; ++index) {
        parts.push_back(split_hash(hash_key(table_key, keys[index])));
        // The lookup picks its displacement pair with the same g % bucket count, so both sides
        // have to change together.
        buckets[parts.back().g % bucket_count].push_back(index);
    }

    // Place the fullest buckets first, while most slots are still free.
    std::vector<std::uint32_t> order(bucket_count);
    std::iota(order.begin(), order.end(), 0U);
    // The stable sort keeps buckets of equal size in index order. Placement depends on this order,
    // so an unstable sort could give different images from the same input.
    std::stable_sort(order.begin(), order.end(),
        [&](std::uint32_t a, std::uint32_t b) { return buckets[a].size() > buckets[b].size(); });

    PerfectHashIndex index { table_key, std::vector<std::pair<std::uint32_t, std::uint32_t>>(bucket_count), std::vector<std::uint32_t>(count) };
    std::vector<bool> taken(count, false);
    std::vector<std::uint32_t> trial;
    for (std::uint32_t const bucket : order) {
        auto const& members = buckets[bucket];
        if (members.empty())
            continue;
        bool placed = false;
        // Tries up to count * count pairs, (0, 0) first and d2 fastest; 5 keys allow 25 pairs. The
        // first pair that fits wins, which keeps the choice deterministic.
        for (std::uint32_t d1 = 0; d1 < count && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < count && !placed; ++d2) {
                trial.clear();
                bool fits = true;
                for (std::uint32_t const member : members) {
                    std::uint32_t const slot = slot_of(parts[member], d1, d2, count);
                    // A slot may be lost to an earlier bucket or to another member of this one.
                    // `taken` does not know the second case yet, so `trial` is searched too.
                    if (taken[slot] || std::find(trial.begin(), trial.end(), slot) != trial.end()) {
                        fits = false;
                        break;
                    }
                    trial.push_back(slot);
                }
                if (!fits)
                    continue;
                // Slots are claimed only after the whole bucket fits, so a failed pair leaves
                // nothing to undo. trial[at] belongs to members[at] because both were walked in
                // the same order.
                for (std::size_t at = 0; at < members.size(); ++at) {
                    taken[trial[at]] = true;
                    index.slots[members[at]] = trial[at];
                }
                index.displacements[bucket] = { d1, d2 };
                placed = true;
            }
        }
        // Two keys of one bucket with the same slot values can never be
        // separated; another table key is needed.
        if (!placed)
            return std::nullopt;
    }
    return index;
}

// Overwrites four bytes in place, in the byte order of the machine running the tool. The range
// must already lie inside the image; memcpy allows offsets that are not aligned.
void put_u32(std::vector<std::uint8_t>& image, std::size_t offset, std::uint32_t value)
{
    std::memcpy(image.data() + offset, &value, sizeof value);
}

void put_u64(std::vector<std::uint8_t>& image, std::size_t offset, std::uint64_t value)
{
    std::memcpy(image.data() + offset, &value, sizeof value);
}

// Appends bytes to the image's byte area and answers their offset.
std::uint32_t append(std::vector<std::uint8_t>& image, void const* data, std::size_t length)
{
    // Past 4 GiB this cast would wrap, but the image only grows, so the size check at the end of
    // build_image rejects such a result. `data` must not point into `image`, whose storage the
    // insert may move.
    auto const offset = static_cast<std::uint32_t>(image.size());
    auto const* bytes = static_cast<std::uint8_t const*>(data);
    image.insert(image.end(), bytes, bytes + length);
    return offset;
}

// The mode only tunes the encoder, and any choice decodes to the same bytes. The comparison is
// case-sensitive, so "/A.JS" gets the generic mode.
BrotliEncoderMode mode_for(std::string_view key)
{
    for (std::string_view const extension : { ".js", ".mjs", ".css", ".html", ".json", ".svg", ".txt", ".webmanifest" })
        if (ends_with(key, extension))
            return BROTLI_MODE_TEXT;
    if (ends_with(key, ".woff2") || ends_with(key, ".woff") || ends_with(key, ".ttf"))
        return BROTLI_MODE_FONT;
    return BROTLI_MODE_GENERIC;
}

Result<std::vector<std::uint8_t>> compress_with_mode(std::vector<std::uint8_t> const& contents, int quality, BrotliEncoderMode mode)
{
    std::size_t size = BrotliEncoderMaxCompressedSize(contents.size());
    // The bound is 0 when the largest possible output does not fit a size_t.
    if (size == 0)
        return make_error("file too large to compress");
    std::vector<std::uint8_t> output(size);
    // `size` goes in as the buffer's capacity and comes back as the number of bytes written, which
    // the resize below then trims to.
    if (!BrotliEncoderCompress(quality, 22, mode, contents.size(), contents.data(), &size, output.data()))
        return make_error("Brotli compression failed");
    output.resize(size);
    return output;
}

}

Result<PerfectHashIndex> build_perfect_hash(std::vector<std::string_view> const& keys)
{
    if (keys.size() >= 0x7fffffffU)
        return make_error("too many keys for one table");
    std::uint64_t table_key = 0x4b6f7276616e6521ULL;
    // Equal keys hash alike under any table key, so they share bucket and slot in each attempt.
    // Duplicates therefore use up all 1000 attempts before the error is returned, which is why its
    // text asks about them.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (auto index = try_table_key(keys, table_key))
            return std::move(*index);
        table_key = next_table_key(table_key);
    }
    return make_error("no perfect-hash index found (are the keys distinct?)");
}

Result<std::vector<SourceFile>> read_folder(std::filesystem::path const& folder)
{
    std::error_code error;
    // The overload with an error code answers false for a missing folder instead of throwing, so
    // both cases end in the same message.
    if (!std::filesystem::is_directory(folder, error))
        return make_error("not a folder: " + folder.string());

    std::vector<SourceFile> files;
    std::filesystem::recursive_directory_iterator walk(folder, error);
    if (error)
        return make_error("cannot read " + folder.string() + ": " + error.message());
    for (auto const& item : walk) {
        // Folders are walked into but get no entry of their own.
        if (!item.is_regular_file())
            continue;
        SourceFile file;
        // Keys are UTF-8 whatever the platform's narrow encoding is.
        std::u8string const relative = item.path().lexically_relative(folder).generic_u8string();
        // The bytes are copied one by one because a u8string does not convert to std::string. With
        // the folder "dist", the file "dist/js/a.js" becomes "/js/a.js".
        file.key = "/" + std::string(relative.begin(), relative.end());
        std::ifstream in(item.path(), std::ios::binary | std::ios::ate);
        if (!in)
            return make_error("cannot open " + item.path().string());
        file.contents.resize(static_cast<std::size_t>(in.tellg()));
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(file.contents.data()), static_cast<std::streamsize>(file.contents.size())))
            return make_error("cannot read " + item.path().string());
        files.push_back(std::move(file));
    }
    // Directory iteration has no specified order. Sorting makes the image depend on the files
    // alone.
    std::sort(files.begin(), files.end(), [](SourceFile const& a, SourceFile const& b) { return a.key < b.key; });
    return files;
}

std::string csp_hash_source(std::vector<std::uint8_t> const& contents)
{
    std::uint8_t digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, contents.data(), contents.size());
    // The quotes are part of the source expression: 8 characters before the digest, 44 of base64
    // and 1 after it make 53.
    return "'sha256-" + base64(digest, sizeof digest) + "'";
}

Result<std::vector<std::uint8_t>> build_image(std::vector<SourceFile> const& files, ImageOptions options)
{
    // The views borrow the keys in `files`. The index keeps positions only, so slots[i] belongs to
    // files[i].
    std::vector<std::string_view> keys;
    for (auto const& file : files)
        keys.push_back(file.key);
    auto index = build_perfect_hash(keys);
    if (!index)
        return make_error(index.error());

    // Files with identical contents share one stored stream.
    std::vector<std::uint32_t> value_of_file(files.size());
    // Contents A, B, A give value_of_file = {0, 1, 0} and first_file_of_value = {0, 1}.
    std::vector<std::size_t> first_file_of_value;
    {
        // The map compares the full contents, so two different files cannot be merged by a hash
        // collision.
        std::map<std::vector<std::uint8_t>, std::uint32_t> seen;
        for (std::size_t at = 0; at < files.size(); ++at) {
            auto [position, inserted] = seen.try_emplace(files[at].contents, static_cast<std::uint32_t>(first_file_of_value.size()));
            if (inserted)
                first_file_of_value.push_back(at);
            value_of_file[at] = position->second;
        }
    }

    // Quality 11 is slow on large scripts; the streams are independent, so
    // they are compressed in parallel and the output stays deterministic.
    std::vector<Result<std::vector<std::uint8_t>>> streams(first_file_of_value.size(), make_error("not compressed"));
    // Each fetch hands out a different index, and a worker writes only the element it drew. The
    // vector already has its final size, so the workers need no lock.
    std::atomic<std::size_t> next { 0 };
    // hardware_concurrency() may answer 0, and without a worker no stream would be compressed.
    unsigned const thread_count = std::max(1U, options.threads ? options.threads : std::thread::hardware_concurrency());
    {
        // The jthreads join when this block ends, so the streams are complete before the loop
        // below reads them.
        std::vector<std::jthread> workers;
        for (unsigned worker = 0; worker < thread_count; ++worker) {
            workers.emplace_back([&] {
                for (std::size_t value = next++; value < streams.size(); value = next++) {
                    // Shared contents take their mode from the first file that has them, whatever
                    // extensions the others use.
                    SourceFile const& file = files[first_file_of_value[value]];
                    streams[value] = compress_with_mode(file.contents, options.quality, mode_for(file.key));
                }
            });
        }
    }
    // Scanning in value order reports the same file first, no matter which worker failed earlier.
    for (std::size_t value = 0; value < streams.size(); ++value)
        if (!streams[value])
            return make_error(files[first_file_of_value[value]].key + ": " + streams[value].error());

    // One entry per script in file order; two scripts with equal contents give two equal entries.
    std::vector<std::pair<HashKind, std::string>> script_hashes;
    for (auto const& file : files)
        if (ends_with(file.key, ".js") || ends_with(file.key, ".mjs"))
            script_hashes.emplace_back(HashKind::Script, csp_hash_source(file.contents));

    auto const entry_count = static_cast<std::uint32_t>(files.size());
    auto const displacement_count = static_cast<std::uint32_t>(index->displacements.size());
    auto const script_hash_count = static_cast<std::uint32_t>(script_hashes.size());
    // The fixed-size sections follow the header back to back, so their offsets are known before
    // any variable-length bytes are appended. Those bytes start at page_section_offset, the
    // image's initial size.
    std::size_t const entries_offset = header::size;
    std::size_t const displacements_offset = entries_offset + entry_count * entry_size;
    std::size_t const script_hashes_offset = displacements_offset + displacement_count * displacement_size;
    std::size_t const page_section_offset = script_hashes_offset + script_hash_count * hash_source_size;

    std::vector<std::uint8_t> image(page_section_offset, 0);
    std::memcpy(image.data() + header::magic, image_magic, sizeof image_magic);
    put_u32(image, header::version, image_version);
    put_u64(image, header::table_key, index->table_key);
    put_u32(image, header::entry_count, entry_count);
    put_u32(image, header::value_count, static_cast<std::uint32_t>(streams.size()));
    put_u32(image, header::displacement_count, displacement_count);
    put_u32(image, header::entries_offset, static_cast<std::uint32_t>(entries_offset));
    put_u32(image, header::displacements_offset, static_cast<std::uint32_t>(displacements_offset));
    put_u32(image, header::script_hash_count, script_hash_count);
    put_u32(image, header::script_hashes_offset, static_cast<std::uint32_t>(script_hashes_offset));
    // The page hash map is empty: no page has hashes of its own. It keeps the
    // table's key so that both indexes hash alike.
    put_u32(image, header::page_count, 0);
    put_u64(image, header::page_table_key, index->table_key);
    put_u32(image, header::page_displacement_count, 0);
    // All three page sections have length zero and can share one offset.
    for (std::size_t const field : { header::page_entries_offset, header::page_displacements_offset, header::page_sources_offset })
        put_u32(image, field, static_cast<std::uint32_t>(page_section_offset));
    put_u32(image, header::page_source_count, 0);

    for (std::uint32_t bucket = 0; bucket < displacement_count; ++bucket) {
        put_u32(image, displacements_offset + bucket * displacement_size, index->displacements[bucket].first);
        put_u32(image, displacements_offset + bucket * displacement_size + 4, index->displacements[bucket].second);
    }

    // Streams go in before the entries because each entry records its stream's offset. Appending
    // may move the image's storage, so the code below keeps offsets and not pointers.
    std::vector<std::uint32_t> value_offsets;
    for (auto const& stream : streams)
        value_offsets.push_back(append(image, stream->data(), stream->size()));
    for (std::size_t at = 0; at < files.size(); ++at) {
        // The record goes to the key's slot, not to its place in the file list: with slots {2, 0,
        // 1}, files[0] fills the third record.
        std::size_t const entry_at = entries_offset + index->slots[at] * entry_size;
        std::uint32_t const key_offset = append(image, files[at].key.data(), files[at].key.size());
        // An entry is five 32-bit fields: key offset, key length, stream offset, compressed length
        // and original length. Files with equal contents carry the same stream offset.
        put_u32(image, entry_at, key_offset);
        put_u32(image, entry_at + 4, static_cast<std::uint32_t>(files[at].key.size()));
        put_u32(image, entry_at + 8, value_offsets[value_of_file[at]]);
        put_u32(image, entry_at + 12, static_cast<std::uint32_t>(streams[value_of_file[at]]->size()));
        put_u32(image, entry_at + 16, static_cast<std::uint32_t>(files[at].contents.size()));
    }
    for (std::uint32_t at = 0; at < script_hash_count; ++at) {
        std::size_t const source_at = script_hashes_offset + at * hash_source_size;
        std::uint32_t const offset = append(image, script_hashes[at].second.data(), script_hashes[at].second.size());
        // A record holds the kind, the offset and the length of the text, 4 bytes each.
        put_u32(image, source_at, static_cast<std::uint32_t>(script_hashes[at].first));
        put_u32(image, source_at + 4, offset);
        put_u32(image, source_at + 8, static_cast<std::uint32_t>(script_hashes[at].second.size()));
    }
    // This has to follow the last append, since it also covers the 32-bit offsets handed out
    // before it. Only now is the final size known for the header.
    if (image.size() > 0xffffffffU)
        return make_error("asset table image exceeds 4 GiB");
    put_u32(image, header::image_size, static_cast<std::uint32_t>(image.size()));
    return image;
}

}
