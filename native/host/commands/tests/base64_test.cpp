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
        BadCase { "TooMuchPadding", "Zm8==", "Invalid padding" },
        BadCase { "PaddingAfterAFullGroup", "Zm9v=", "Invalid padding" },
        BadCase { "OnlyPadding", "====", "Invalid padding" },
        BadCase { "LowBitsSetBeforeTwoPads", "QR==", "Invalid last symbol 82, offset 1." },
        BadCase { "LowBitsSetBeforeOnePad", "Zm9=", "Invalid last symbol 57, offset 2." },
        // Low bits set only above the last two: caught by the four-bit mask alone.
        BadCase { "LowBitsSetAboveTheLastTwo", "QU==", "Invalid last symbol 85, offset 1." },
        BadCase { "FiveSymbols", "Zm9vY", "Invalid input length: 5" },
        BadCase { "FiveSymbolsPadded", "Zm9vY===", "Invalid input length: 8" },
        BadCase { "TrailingNewline", "QQ==\n", "Invalid symbol 10, offset 4." },
        BadCase { "InnerSpace", "Zm9v YmFy", "Invalid symbol 32, offset 4." },
        BadCase { "InnerCarriageReturnAndNewline", "Zm9v\r\nYmFy", "Invalid symbol 13, offset 4." },
        BadCase { "PaddingInTheMiddle", "QQ==QQ==", "Invalid symbol 61, offset 2." },
        BadCase { "PaddingBetweenSymbols", "Q=Q=", "Invalid symbol 61, offset 1." },
        BadCase { "UrlSafeAlphabet", "-_8=", "Invalid symbol 45, offset 0." },
        BadCase { "NonAsciiLetter", "Zm9v\xc3\xa9", "Invalid symbol 195, offset 4." },
        // A bad character is reported before a bad length or padding.
        BadCase { "BadSymbolBeforeBadLength", "Zm9vY*", "Invalid symbol 42, offset 5." },
        BadCase { "NulByte", std::string("QQ\0=", 4), "Invalid symbol 0, offset 2." }),
    [](auto const& row) { return std::string(row.param.name); });

}
