#include <korvane/single_instance/handover.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvane::single_instance {
namespace {

using ::testing::ElementsAre;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return { text.begin(), text.end() }; }

TEST(Handover, NamesFollowTheIdentifier)
{
    auto names = instance_names("com.korvane.pos");
    EXPECT_EQ(names.mutex, "com.korvane.pos-sim");
    EXPECT_EQ(names.window_class, "com.korvane.pos-sic");
    EXPECT_EQ(names.window_title, "com.korvane.pos-siw");
}

TEST(Handover, EncodesDirectoryAndArgumentsJoinedByBarsWithOneNul)
{
    struct Case {
        std::string directory;
        std::vector<std::string> arguments;
        std::string expected; // without the final NUL
    };
    std::vector<Case> const cases {
        { "C:\\Data", { "pos.exe", "--kiosk" }, "C:\\Data|pos.exe|--kiosk" },
        { "/home/till", {}, "/home/till|" },
        { "", { "korvane-pos" }, "|korvane-pos" },
        { "/srv", { "korvane-pos", "a|b", "" }, "/srv|korvane-pos|a|b|" },
    };
    for (auto const& c : cases) {
        auto expected = bytes_of(c.expected);
        expected.push_back(0);
        EXPECT_EQ(encode_handover(c.directory, c.arguments), expected) << c.expected;
    }
    EXPECT_EQ(encode_handover("C:\\Data", { "pos.exe", "--kiosk" }).size(), 24u);
}

TEST(Handover, DecodesUpToTheFirstNulAndSplitsAtEveryBar)
{
    struct Case {
        std::string bytes;
        std::string directory;
        std::vector<std::string> arguments;
    };
    using namespace std::string_literals;
    std::vector<Case> const cases {
        { "C:\\Data|pos.exe|--kiosk\0"s, "C:\\Data", { "pos.exe", "--kiosk" } },
        // no argument at all: one empty argument
        { "/home/till|\0"s, "/home/till", { "" } },
        // no bar: the whole text is the directory and the list is empty
        { "/home/till\0"s, "/home/till", {} },
        // an argument with a bar arrives split in two
        { "/srv|pos|a|b\0"s, "/srv", { "pos", "a", "b" } },
        // nothing after the first NUL counts
        { "/a|x\0|y\0"s, "/a", { "x" } },
        // a text without its NUL ends where the data ends
        { "/a|x"s, "/a", { "x" } },
        { ""s, "", {} },
    };
    for (auto const& c : cases) {
        auto handover = decode_handover(bytes_of(c.bytes));
        EXPECT_EQ(handover.working_directory, c.directory) << c.bytes;
        EXPECT_EQ(handover.arguments, c.arguments) << c.bytes;
    }
}

TEST(Handover, InvalidUtf8BecomesReplacementCharacters)
{
    struct Case {
        std::string bytes;
        std::string expected;
    };
    std::vector<Case> const cases {
        { "caf\xC3\xA9", "caf\xC3\xA9" },
        { "a\xFF" "b", "a\xEF\xBF\xBD" "b" },
        // a truncated sequence is one replacement, and the next byte survives
        { "\xE2\x82" "A", "\xEF\xBF\xBD" "A" },
        // overlong form and surrogate: each byte of an impossible lead stands alone
        { "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80" },
        { "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        // overlong four-byte form: the lead cannot start it, so every byte stands alone
        { "\xF0\x80\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        // a sequence cut off by the end of the text is one replacement
        { "ab\xE2\x82", "ab\xEF\xBF\xBD" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(utf8_lossy(c.bytes), c.expected);
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.expected);
    }
    auto handover = decode_handover(bytes_of("/d\xFF|x\xFF"));
    EXPECT_EQ(handover.working_directory, "/d\xEF\xBF\xBD");
    EXPECT_THAT(handover.arguments, ElementsAre("x\xEF\xBF\xBD"));
}

TEST(Handover, OnlyWellFormedUtf16CountsAsText)
{
    struct Case {
        std::u16string units;
        bool valid;
    };
    std::vector<Case> const cases {
        { u"C:\\Data", true },
        { u"C:\\\xD83D\xDE00", true }, // a pair
        { u"C:\\\xD83D", false },        // a high one at the end
        { u"C:\\\xD83Dx", false },       // a high one before a plain unit
        { u"C:\\\xDE00x", false },       // a low one alone
        { u"\xDE00\xD83D", false },       // a pair the wrong way round
    };
    for (auto const& c : cases)
        EXPECT_EQ(is_valid_utf16(c.units), c.valid) << c.units.size();
}

}
}
