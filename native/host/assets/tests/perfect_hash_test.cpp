/*
 * Checks the table writer's perfect-hash search and its image output. The hash tests build an
 * index and then recompute slots through the lookup-side functions, so that writer and reader must
 * agree on the arithmetic. The image test compares whole outputs byte for byte.
 */
#include "table_writer.hpp"

#include "../src/perfect_hash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>

namespace korvane::assets {
namespace {

// 7919 and 100003 share no factor, so the numbers are distinct for any count up to 100003. Key 13
// gives 102947 % 100003 = 2944, hence "/_assets/chunk-2944.js".
std::vector<std::string> make_keys(std::size_t count)
{
    std::vector<std::string> keys;
    for (std::size_t at = 0; at < count; ++at)
        keys.push_back("/_assets/chunk-" + std::to_string(at * 7919 % 100003) + (at % 3 ? ".js" : ".css"));
    return keys;
}

TEST(PerfectHash, GivesEveryKeyItsOwnSlotAndLookupFindsIt)
{
    for (std::size_t const count : { 1U, 2U, 5U, 6U, 64U, 378U, 2000U }) {
        std::vector<std::string> const owned = make_keys(count);
        // The views point into `owned`, which must outlive them.
        std::vector<std::string_view> const keys(owned.begin(), owned.end());
        auto index = writer::build_perfect_hash(keys);
        ASSERT_TRUE(index) << index.error();
        // One bucket per five keys, rounded up: 5 keys give 1 bucket, 6 give 2.
        ASSERT_EQ(index->displacements.size(), (count + 4) / 5) << count;

        std::vector<std::uint32_t> slots = index->slots;
        std::sort(slots.begin(), slots.end());
        // Sorted slots equal to 0..count-1 prove that no slot is shared and none is left empty.
        std::vector<std::uint32_t> all(count);
        std::iota(all.begin(), all.end(), 0U);
        EXPECT_EQ(slots, all) << count;

        // The lookup side computes the same slot from one hash and one pair.
        auto const slot_count = static_cast<std::uint32_t>(count);
        for (std::size_t at = 0; at < count; ++at) {
            auto const parts = detail::split_hash(detail::hash_key(index->table_key, keys[at]));
            auto const [d1, d2] = index->displacements[parts.g % index->displacements.size()];
            EXPECT_EQ(detail::slot_of(parts, d1, d2, slot_count), index->slots[at]) << keys[at];
        }
    }
}

TEST(PerfectHash, IsReproducibleAndRefusesDuplicateKeys)
{
    std::vector<std::string> const owned = make_keys(300);
    std::vector<std::string_view> const keys(owned.begin(), owned.end());
    auto const first = writer::build_perfect_hash(keys);
    auto const second = writer::build_perfect_hash(keys);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->table_key, second->table_key);
    EXPECT_EQ(first->displacements, second->displacements);

    EXPECT_FALSE(writer::build_perfect_hash({ "/a.js", "/b.js", "/a.js" }));
}

TEST(TableImage, IsTheSameWhateverTheNumberOfCompressionThreads)
{
    std::vector<writer::SourceFile> files;
    for (std::size_t at = 0; at < 40; ++at) {
        // The number makes each content distinct, so 40 separate streams are there for the workers
        // to compete over.
        std::string const text = "console.log(" + std::to_string(at) + ");" + std::string(at * 10, 'x');
        files.push_back({ "/f" + std::to_string(at) + ".js", { text.begin(), text.end() } });
    }
    auto const one = writer::build_image(files, { 5, 1 });
    auto const many = writer::build_image(files, { 5, 8 });
    ASSERT_TRUE(one && many);
    EXPECT_EQ(*one, *many);
}

}
}
