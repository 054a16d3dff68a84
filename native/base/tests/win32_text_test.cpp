// UTF-8 <-> UTF-16 at the Win32 boundary, also for text longer than one
// conversion call takes: cut into pieces that split no character.

#include <korvane/win32_text.hpp>

#include <gtest/gtest.h>

namespace {

using korvane::win32::detail::narrow;
using korvane::win32::detail::widen;

TEST(Win32Text, RoundTripsWhateverThePieceSize)
{
    // One, two, three and four bytes in UTF-8; the last a surrogate pair.
    std::string const text = "Kass\xc3\xa9 \xe2\x82\xac 12 \xf0\x9f\x98\x80 S\xc3\xbc" "d";
    std::wstring const wide = L"Kass\u00e9 \u20ac 12 \U0001F600 S\u00fcd";
    for (std::size_t limit : { 1u, 2u, 3u, 5u, 7u, 1000u }) {
        EXPECT_EQ(widen(text, limit), wide) << limit;
        EXPECT_EQ(narrow(wide, limit), text) << limit;
    }
    EXPECT_EQ(korvane::win32::widen(text), wide);
    EXPECT_EQ(korvane::win32::narrow(wide), text);
}

TEST(Win32Text, InvalidInputBecomesReplacementCharacters)
{
    EXPECT_EQ(korvane::win32::widen("a\xff" "b"), L"a\ufffdb");
    EXPECT_EQ(korvane::win32::narrow(std::wstring(L"a") + wchar_t(0xD800) + L"b"), "a\xef\xbf\xbd" "b");
}

}
