#include <korvane/commands/base64.hpp>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using korvane::commands::decode_base64_strict;

namespace {

std::vector<std::uint8_t> bytes_of(std::string const& text) { return { text.begin(), text.end() }; }

// Each row names its case, so the test's name says what it checks.
struct GoodCase {
    char const* name;
    std::string text;
    std::vector<std::uint8_t> bytes;
};
void PrintTo(GoodCase const& row, std::ostream* out) { *out << row.name; }

class DecodesValidText : public ::testing::TestWithParam<GoodCase> { };

TEST_P(DecodesValidText, ToTheExactBytes)
{
    auto const decoded = decode_base64_strict(GetParam().text);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Rfc4648Section10AndAlphabetEnds, DecodesValidText,
    ::testing::Values(
        GoodCase { "Empty", "", {} },
        GoodCase { "F", "Zg==", bytes_of("f") },
        GoodCase { "Fo", "Zm8=", bytes_of("fo") },
        GoodCase { "Foo", "Zm9v", bytes_of("foo") },
        GoodCase { "Foob", "Zm9vYg==", bytes_of("foob") },
        GoodCase { "Fooba", "Zm9vYmE=", bytes_of("fooba") },
        GoodCase { "Foobar", "Zm9vYmFy", bytes_of("foobar") },
        GoodCase { "LetterA", "QQ==", { 65 } },
        // The last two symbols of the alphabet and every bit set or clear.
        GoodCase { "LastTwoSymbols", "+/+/", { 0xfb, 0xff, 0xbf } },
        GoodCase { "BitsClearThenSet", "AAAA//8=", { 0x00, 0x00, 0x00, 0xff, 0xff } },
        // ESC @ (printer reset) then GS V 0 (cut): receipt bytes pass unchanged.
        GoodCase { "PrinterResetThenCut", "G0AdVgA=", { 0x1b, 0x40, 0x1d, 0x56, 0x00 } }),
    [](auto const& row) { return std::string(row.param.name); });

struct BadCase {
    char const* name;
    std::string text;
    std::string error;
};
void PrintTo(BadCase const& row, std::ostream* out) { *out << row.name; }

class RefusesInvalidText : public ::testing::TestWithParam<BadCase> { };

TEST_P(RefusesInvalidText, WithTheDecoderText)
{
    auto const decoded = decode_base64_strict(GetParam().text);
    ASSERT_FALSE(decoded) << "decoded " << GetParam().text;
    EXPECT_EQ(decoded.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(StrictRules, RefusesInvalidText,
    ::testing::Values(
        BadCase { "TwoSymbolsWithoutPadding", "QQ", "Invalid padding" },
        BadCase { "ThreeSymbolsWithoutPadding", "Zm8", "Invalid padding" },
        BadCase { "LowBitsSetBeforeTwoPads", "QR==", "Invalid last symbol 82, offset 1." },
        BadCase { "LowBitsSetBeforeOnePad", "Zm9=", "Invalid last symbol 57, offset 2." },
        // Low bits set only above the last two: caught by the four-bit mask alone.
        BadCase { "LowBitsSetAboveTheLastTwo", "QU==", "Invalid last symbol 85, offset 1." },
        BadCase { "FiveSymbols", "Zm9vY", "Invalid input length: 5" },
        BadCase { "TrailingNewline", "QQ==\n", "Invalid symbol 10, offset 4." },
        BadCase { "InnerSpace", "Zm9v YmFy", "Invalid symbol 32, offset 4." },
        BadCase { "InnerCarriageReturnAndNewline", "Zm9v\r\nYmFy", "Invalid symbol 13, offset 4." },
        BadCase { "UrlSafeAlphabet", "-_8=", "Invalid symbol 45, offset 0." },
        BadCase { "NonAsciiLetter", "Zm9v\xc3\xa9", "Invalid symbol 195, offset 4." },
        // A bad character is reported before a bad length or padding.
        BadCase { "BadSymbolBeforeBadLength", "Zm9vY*", "Invalid symbol 42, offset 5." },
        BadCase { "NulByte", std::string("QQ\0=", 4), "Invalid symbol 0, offset 2." }),
    [](auto const& row) { return std::string(row.param.name); });

// Every placement of one to three "=": padding stands only in the last two
// places of the last group, after two or three of its symbols. Anywhere else
// an "=" stands before the end and is reported at the first "=" of its run.
struct PaddingCase {
    std::string text;
    std::string answer; // the error text, or "ok" with the bytes below
    std::vector<std::uint8_t> bytes {};
};

TEST(Base64Padding, EveryPlacementOfOneToThreeEqualsSigns)
{
    std::vector<PaddingCase> const cases {
        // after no symbol of the last group (at the start of a group)
        { "=", "Invalid symbol 61, offset 0." },
        { "==", "Invalid symbol 61, offset 0." },
        { "===", "Invalid symbol 61, offset 0." },
        { "====", "Invalid symbol 61, offset 0." },
        { "Zm9v=", "Invalid symbol 61, offset 4." },
        { "Zm9v==", "Invalid symbol 61, offset 4." },
        { "Zm9v===", "Invalid symbol 61, offset 4." },
        // after one symbol: no padding completes a single symbol
        { "Q=", "Invalid symbol 61, offset 1." },
        { "Q==", "Invalid symbol 61, offset 1." },
        { "Q===", "Invalid symbol 61, offset 1." },
        { "Zm9vY=", "Invalid symbol 61, offset 5." },
        { "Zm9vY===", "Invalid symbol 61, offset 5." },
        // after two symbols: "==" completes the group, one "=" falls short,
        // a third runs on into another group
        { "QQ=", "Invalid padding" },
        { "QQ==", "ok", { 65 } },
        { "QQ===", "Invalid symbol 61, offset 2." },
        { "Zm9vQQ=", "Invalid padding" },
        { "Zm9vQQ==", "ok", { 'f', 'o', 'o', 65 } },
        { "Zm9vQQ===", "Invalid symbol 61, offset 6." },
        // after three symbols: one "=" completes the group, more run on
        { "Zm8=", "ok", { 'f', 'o' } },
        { "Zm8==", "Invalid symbol 61, offset 3." },
        { "Zm8===", "Invalid symbol 61, offset 3." },
        { "Zm9vZm8==", "Invalid symbol 61, offset 7." },
        // before the last group, or with symbols after it
        { "=QQQ", "Invalid symbol 61, offset 0." },
        { "Q=QQ", "Invalid symbol 61, offset 1." },
        { "QQ=Q", "Invalid symbol 61, offset 2." },
        { "Q==Q", "Invalid symbol 61, offset 1." },
        { "Q=Q=", "Invalid symbol 61, offset 1." },
        { "QQ==QQ==", "Invalid symbol 61, offset 2." },
        { "Zm8=Zm9v", "Invalid symbol 61, offset 3." },
        { "Zm9v=Zm9v", "Invalid symbol 61, offset 4." },
        { "QQ===QQ=", "Invalid symbol 61, offset 2." },
        // a character outside the alphabet after the padding is itself the fault
        { "QQ=*", "Invalid symbol 42, offset 3." },
    };
    for (auto const& c : cases) {
        auto const decoded = decode_base64_strict(c.text);
        if (c.answer == "ok") {
            ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
            EXPECT_EQ(*decoded, c.bytes) << c.text;
        } else {
            ASSERT_FALSE(decoded) << "decoded " << c.text;
            EXPECT_EQ(decoded.error(), c.answer) << c.text;
        }
    }
}

}
