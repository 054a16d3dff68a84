#pragma once

// The hash shared by the asset table and its generator. Both sides must compute
// exactly the same values, so this header is the one definition of it.
//
// A key hashes once to 64 bits; from that come a bucket selector `g` and two
// slot values `f1`, `f2`. The bucket's displacement pair (d1, d2) places the key
// at (f2 + f1 * d1 + d2) mod n. The generator picks, bucket by bucket, the
// smallest pair that sends every key of the bucket to a free slot, so each key
// owns exactly one slot and a lookup compares exactly one key.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace korvane::assets::detail {

static_assert(std::endian::native == std::endian::little, "the table image is little-endian");

// Keys per displacement pair; a bucket holds five keys on average.
inline constexpr std::uint32_t keys_per_bucket = 5;

constexpr std::uint64_t mix64(std::uint64_t value)
{
    value ^= value >> 31;
    value *= 0x7fb5d329728ea185ULL;
    value ^= value >> 27;
    value *= 0x81dadef4bc2dd44dULL;
    value ^= value >> 33;
    return value;
}

inline std::uint64_t hash_key(std::uint64_t table_key, std::string_view key)
{
    constexpr std::uint64_t multiplier = 0x9e3779b97f4a7c15ULL;
    std::uint64_t state = table_key ^ (static_cast<std::uint64_t>(key.size()) * multiplier);
    std::size_t offset = 0;
    for (; offset + 8 <= key.size(); offset += 8) {
        std::uint64_t word;
        std::memcpy(&word, key.data() + offset, 8);
        state = std::rotl(state ^ (word * multiplier), 29) * 0xbf58476d1ce4e5b9ULL;
    }
    if (offset < key.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, key.data() + offset, key.size() - offset);
        state = std::rotl(state ^ (word * multiplier), 29) * 0xbf58476d1ce4e5b9ULL;
    }
    return mix64(state);
}

struct HashParts {
    std::uint32_t g;
    std::uint32_t f1;
    std::uint32_t f2;
};

constexpr HashParts split_hash(std::uint64_t hash)
{
    std::uint64_t const second = mix64(hash ^ 0x94d049bb133111ebULL);
    return HashParts {
        static_cast<std::uint32_t>(hash >> 32),
        static_cast<std::uint32_t>(hash),
        static_cast<std::uint32_t>(second >> 32),
    };
}

constexpr std::uint32_t bucket_count_for(std::uint32_t key_count)
{
    return (key_count + keys_per_bucket - 1) / keys_per_bucket;
}

// Slot of a key in a table of `slot_count` entries (slot_count > 0).
constexpr std::uint32_t slot_of(HashParts parts, std::uint32_t d1, std::uint32_t d2, std::uint32_t slot_count)
{
    std::uint64_t const n = slot_count;
    std::uint64_t const position = (parts.f2 % n) + (parts.f1 % n) * (d1 % n) + (d2 % n);
    return static_cast<std::uint32_t>(position % n);
}

}
