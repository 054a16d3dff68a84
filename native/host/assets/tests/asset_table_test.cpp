/*
 * Checks the asset table against files on disk and against images damaged on purpose. The lookup
 * tests share one fixture table, while the damage tests patch a copied or freshly built image at
 * offsets taken from the table format and create a new table over it. Two levels of failure are
 * kept apart: a layout that does not fit is refused by `create`, whereas a bad stream is noticed
 * only when `get` decodes it. The last test repeats the file comparison on the table built into
 * the program.
 */
#include "test_support.hpp"

#include "table_writer.hpp"

#include <korvane/assets/asset_server.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstring>
#include <filesystem>
#include <set>

namespace korvane::assets {
namespace {

using namespace std::string_view_literals;
using testing::bytes;
using testing::fixture_file;
using testing::fixture_image;
using testing::fixture_table;
using testing::read_file;

// Builds keys in the table's own form: a leading "/" and forward slashes on every platform, thanks
// to generic_string. Folders are skipped, so "/brand" is not expected as a key.
std::set<std::string> files_under(std::filesystem::path const& folder)
{
    std::set<std::string> keys;
    for (auto const& item : std::filesystem::recursive_directory_iterator(folder))
        if (item.is_regular_file())
            keys.insert("/" + item.path().lexically_relative(folder).generic_string());
    return keys;
}

// A set hides duplicates, so a table listing a key twice would still compare equal; the separate
// check of `size()` catches that.
std::set<std::string> keys_of(AssetTable const& table)
{
    std::set<std::string> keys;
    for (auto const key : table.keys())
        keys.emplace(key);
    return keys;
}

// Where an entry's stream lies in a table image, to damage it on purpose.
std::size_t stream_offset(AssetTable const& table, std::vector<std::uint8_t> const& image, std::string_view key)
{
    // The subtraction works only because the table points into the image it was created from.
    // `image` must be that very vector, not a copy, and `key` must be present.
    return static_cast<std::size_t>(table.compressed(key)->data() - image.data());
}

TEST(AssetTable, FindsEveryFileOfTheBuildWithItsExactBytes)
{
    AssetTable const& table = fixture_table();
    std::set<std::string> const expected = files_under(KORVANE_FIXTURE_DIR);
    EXPECT_EQ(keys_of(table), expected);
    EXPECT_EQ(table.size(), expected.size());
    for (auto const& key : expected) {
        EXPECT_TRUE(table.contains(key)) << key;
        auto const contents = table.get(key);
        ASSERT_TRUE(contents) << key;
        EXPECT_EQ(*contents, fixture_file(key)) << key;
    }
}

// The hash sends any string to some slot, so only the comparison with the key stored there can
// reject a stranger. The table does not normalise either; callers must pass the finished key.
TEST(AssetTable, MissesKeysThatAreNotExactlyInIt)
{
    // Without the sv suffix the last literal would end at its zero byte and become "/index.html",
    // which is present.
    for (std::string_view const key : { ""sv, "/"sv, "index.html"sv, "/INDEX.HTML"sv, "/index.htm"sv, "/index.html/"sv, "/index.html "sv,
             "/brand"sv, "/brand/"sv, "/_assets/nothere.js"sv, "//index.html"sv, "/index.html\0"sv }) {
        EXPECT_FALSE(fixture_table().contains(key)) << ::testing::PrintToString(key);
        EXPECT_FALSE(fixture_table().get(key)) << ::testing::PrintToString(key);
    }
}

TEST(AssetTable, StoresIdenticalFilesOnce)
{
    AssetTable const& table = fixture_table();
    // Two pairs of identical files in the fixture: the SVG mark and the 512 icon.
    EXPECT_EQ(table.stored_value_count(), table.size() - 2);
    // Equal pointers prove that the bytes are shared; equal contents alone would also hold for two
    // separate copies.
    EXPECT_EQ(table.compressed("/icon-192.svg")->data(), table.compressed("/brand/korvane-mark.svg")->data());
    EXPECT_EQ(table.compressed("/icon-512.png")->data(), table.compressed("/korvane-icon-512.png")->data());
    EXPECT_NE(table.compressed("/icon-512.png")->data(), table.compressed("/icon-192.png")->data());
    EXPECT_EQ(table.get("/icon-192.svg"), table.get("/brand/korvane-mark.svg"));
}

TEST(AssetTable, HasOneDisplacementPairPerFiveKeys)
{
    AssetTable const& table = fixture_table();
    // Division rounding up, as in `bucket_count_for`: 10 keys need 2 pairs, 11 need 3.
    EXPECT_EQ(table.displacement_count(), (table.size() + 4) / 5);
}

TEST(AssetTable, DamagedStreamAnswersNothingAndServesAsMissing)
{
    // A private copy, so the fixture shared with the other tests stays intact.
    std::vector<std::uint8_t> image = fixture_image();
    auto const original = AssetTable::create(image);
    ASSERT_TRUE(original);
    // Offsets and length are read before anything is overwritten, while `original` still describes
    // an undamaged image.
    std::size_t const shop = stream_offset(*original, image, "/shop.html");
    std::size_t const shop_length = original->compressed("/shop.html")->size();
    std::size_t const css = stream_offset(*original, image, "/_assets/index-Qq11Ww22.css");
    // Only stream bytes change and the length stays the same, so the layout remains valid and
    // `create` still accepts the image.
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(shop), shop_length, std::uint8_t { 0xff });
    // XOR with a non-zero value is certain to change the byte, whatever it was.
    image[css + 1] ^= 0x5a;
    auto const damaged = AssetTable::create(image);
    ASSERT_TRUE(damaged);

    EXPECT_FALSE(damaged->get("/shop.html"));
    EXPECT_FALSE(damaged->get("/_assets/index-Qq11Ww22.css"));
    EXPECT_EQ(damaged->get("/index.html"), fixture_file("/index.html"));

    // A damaged page counts as absent: the request goes on to the start page.
    AssetResponse const response = serve_asset(*damaged, "korvane://localhost/shop");
    // "shop" has no entry, "shop.html" fails to decode and "shop/index.html" does not exist, so
    // the fourth candidate, the start page, answers.
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, fixture_file("/index.html"));
}

TEST(AssetTable, TruncatedOrOverlongStreamAnswersNothing)
{
    auto const good = writer::build_image({ { "/a.txt", bytes("some text that compresses, some text that compresses") } });
    ASSERT_TRUE(good);
    // One entry, at the start of the entry table; its stream is followed by its key.
    std::size_t const length_field = 80 + 12;
    // The field lies at 92: the entry starts at 80 with key_offset, followed by key_length at 84,
    // value_offset at 88 and value_length at 92.
    std::uint32_t length;
    // memcpy avoids an unaligned read, and the native byte order fits because the table code
    // requires a little-endian host.
    std::memcpy(&length, good->data() + length_field, 4);
    // One byte less cuts the stream short; one more takes in the first byte of the key behind it.
    // Both ranges stay inside the image, so `create` succeeds and the decoder has to notice.
    for (std::uint32_t const altered : { length - 1, length + 1 }) {
        std::vector<std::uint8_t> image = *good;
        std::memcpy(image.data() + length_field, &altered, 4);
        auto table = AssetTable::create(image);
        ASSERT_TRUE(table) << table.error();
        ASSERT_EQ(table->compressed("/a.txt")->size(), altered);
        EXPECT_FALSE(table->get("/a.txt")) << altered;
    }
    // The unaltered image decodes, so the failures above are due to the length alone.
    auto const intact = AssetTable::create(*good);
    ASSERT_TRUE(intact);
    EXPECT_EQ(intact->get("/a.txt"), bytes("some text that compresses, some text that compresses"));
}

TEST(AssetTable, DecodesWhateverSizeTheEntryRecords)
{
    std::string const text(100000, 'k');
    auto const good = writer::build_image({ { "/big.txt", bytes(text) } });
    ASSERT_TRUE(good);
    // The recorded decoded size only sizes the first buffer: too small means
    // the buffer grows, too large means it is cut to the real length.
    std::size_t const decoded_length_field = 80 + 16;
    // For 100000 real bytes these cover no hint, a tiny one, one byte short, one byte over and far
    // too large.
    for (std::uint32_t const recorded : { 0U, 1U, 99999U, 100001U, 5000000U }) {
        std::vector<std::uint8_t> image = *good;
        std::memcpy(image.data() + decoded_length_field, &recorded, 4);
        auto table = AssetTable::create(image);
        ASSERT_TRUE(table);
        EXPECT_EQ(table->get("/big.txt"), bytes(text)) << recorded;
    }
}

TEST(AssetTable, ServesManyThreadsAtOnce)
{
    AssetTable const& table = fixture_table();
    std::vector<std::string_view> const keys = table.keys();
    // Atomic because four threads may count at once; a plain int would be a data race.
    std::atomic<int> mismatches { 0 };
    {
        // The inner block matters: leaving it destroys the jthreads, which joins them, so the
        // count is final when it is read. What the readers capture by reference is declared
        // outside and outlives them.
        std::vector<std::jthread> readers;
        for (int reader = 0; reader < 4; ++reader) {
            readers.emplace_back([&] {
                for (int round = 0; round < 20; ++round)
                    for (auto const key : keys)
                        if (table.get(key) != fixture_file(key))
                            ++mismatches;
            });
        }
    }
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(AssetTable, RefusesMalformedImages)
{
    std::vector<std::uint8_t> const good = fixture_image();
    // Patches one little-endian u32 in a fresh copy, so each case carries a single fault; 99 is
    // stored as 63 00 00 00. `at` throws if an offset lies outside the image.
    auto const with = [&](std::size_t offset, std::uint32_t value) {
        auto image = good;
        for (std::size_t byte = 0; byte < 4; ++byte)
            image.at(offset + byte) = static_cast<std::uint8_t>(value >> (8 * byte));
        return image;
    };
    // The 40-byte case ends inside the 80-byte header. The key length 0xfffffff0 tests for
    // wrap-around: added to an offset of 0x1000 in 32 bits it gives 0xff0, which would look like a
    // valid end.
    std::vector<std::uint8_t> const cases[] = {
        {},
        std::vector<std::uint8_t>(good.begin(), good.begin() + 40),
        std::vector<std::uint8_t>(good.begin(), good.end() - 1),
        with(0, 0x21212121),                                   // signature
        with(4, 99),                                           // format version
        with(16, 1000000),                                     // more entries than the image holds
        with(28, static_cast<std::uint32_t>(good.size())),     // entries past the end
        with(80 + 8, static_cast<std::uint32_t>(good.size())), // first entry's stream past the end
        with(80 + 4, 0xfffffff0),                              // first entry's key length
        with(24, 0),                                           // entries but no index
    };
    for (std::size_t at = 0; at < std::size(cases); ++at)
        EXPECT_FALSE(AssetTable::create(cases[at])) << "case " << at;
    // Shows that the image is accepted unpatched, so each refusal above is due to its own change.
    EXPECT_TRUE(AssetTable::create(good));
}

TEST(AssetTable, CarriesTheCspHashOfEveryScript)
{
    AssetTable const& table = fixture_table();
    auto const hashes = table.script_hashes();
    ASSERT_EQ(hashes.size(), 3U); // theme-init.js, main-….js and pdf.worker-….mjs
    for (auto const& hash : hashes) {
        EXPECT_EQ(hash.kind, HashKind::Script);
        // 8 characters of prefix, 44 of base64 for the 32-byte digest and a closing quote make 53.
        // The base64 ends in one "=", so the last two characters, from index 51, are "='".
        EXPECT_EQ(hash.source.size(), 53U);
        EXPECT_EQ(hash.source.substr(0, 8), "'sha256-");
        EXPECT_EQ(hash.source.substr(51), "='");
    }
    // sha256 of theme-init.js, as `openssl dgst -sha256 -binary | base64` gives it.
    std::string_view const theme_init = "'sha256-esmGim/Q/Hj9WrDq++UiYa4U420Y1JGKY4X9y9XdZJ8='";
    EXPECT_TRUE(std::any_of(hashes.begin(), hashes.end(), [&](HashSource const& hash) { return hash.source == theme_init; }));
    // Ties the writer's own calculation to the same independently computed value.
    EXPECT_EQ(writer::csp_hash_source(fixture_file("/theme-init.js")), theme_init);

    // No page has hashes of its own, so a page's sources are the script list.
    EXPECT_EQ(table.page_hash_count(), 0U);
    auto const page_sources = table.hash_sources("/index.html");
    // Must stop the test on a mismatch, since the comparison below would otherwise report less
    // clearly which part differs.
    ASSERT_EQ(page_sources.size(), hashes.size());
    EXPECT_TRUE(std::equal(page_sources.begin(), page_sources.end(), hashes.begin(),
        [](HashSource const& a, HashSource const& b) { return a.source == b.source; }));
}

TEST(EmbeddedAssetTable, HoldsEveryFileOfTheWebBuild)
{
    // The first call creates the table; a damaged built-in image would abort the whole test
    // program here instead of failing one check.
    AssetTable const& table = embedded_asset_table();
    std::set<std::string> const expected = files_under(KORVANE_DIST_DIR);
    EXPECT_EQ(keys_of(table), expected);
    EXPECT_TRUE(table.contains("/index.html"));
    std::size_t scripts = 0;
    for (auto const& key : expected) {
        // The leading "/" is removed because joining a path with an absolute one discards the
        // folder in front.
        EXPECT_EQ(table.get(key), read_file(std::filesystem::path(KORVANE_DIST_DIR) / key.substr(1))) << key;
        // The condition adds 1 or 0, counting the files that must each have a script hash.
        scripts += key.ends_with(".js") || key.ends_with(".mjs");
    }
    EXPECT_EQ(table.script_hashes().size(), scripts);
    EXPECT_EQ(table.displacement_count(), (table.size() + 4) / 5);
    for (std::string_view const miss : { "/", "/INDEX.HTML", "/nothere.js", "index.html" })
        EXPECT_FALSE(table.get(miss)) << miss;
}

}
}
