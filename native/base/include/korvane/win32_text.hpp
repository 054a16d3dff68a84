// UTF-8 <-> UTF-16 for the Win32 calls: the program keeps UTF-8 everywhere and
// converts at the Windows API boundary only. Windows builds only.
#pragma once

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

namespace korvane::win32 {

namespace detail {

// The conversion calls count in int: longer text goes in pieces of at most
// `limit` units, each cut where it splits no character.
inline std::size_t utf8_piece(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text.size();
    auto const continues = [&](std::size_t at) { return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    // Back to the first byte of a sequence (at most three continuation
    // bytes); a limit smaller than one character takes that character whole.
    auto cut = limit;
    for (int step = 0; step < 3 && cut > 0 && continues(cut); ++step)
        --cut;
    if (cut == 0)
        for (cut = limit; continues(cut);)
            ++cut;
    return cut;
}

inline std::size_t utf16_piece(std::wstring_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text.size();
    // Not between the two halves of a surrogate pair.
    auto const last = text[limit - 1];
    if (last < 0xD800 || last > 0xDBFF)
        return limit;
    return limit > 1 ? limit - 1 : limit + 1;
}

inline std::wstring widen(std::string_view text, std::size_t limit)
{
    std::wstring wide;
    while (!text.empty()) {
        auto const piece = utf8_piece(text, limit);
        auto const size = static_cast<int>(piece);
        auto const length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
        if (length <= 0)
            return {};
        auto const at = wide.size();
        wide.resize(at + static_cast<std::size_t>(length));
        if (MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data() + at, length) != length)
            return {};
        text.remove_prefix(piece);
    }
    return wide;
}

inline std::string narrow(std::wstring_view wide, std::size_t limit)
{
    std::string text;
    while (!wide.empty()) {
        auto const piece = utf16_piece(wide, limit);
        auto const size = static_cast<int>(piece);
        auto const length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
        if (length <= 0)
            return {};
        auto const at = text.size();
        text.resize(at + static_cast<std::size_t>(length));
        if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data() + at, length, nullptr, nullptr) != length)
            return {};
        wide.remove_prefix(piece);
    }
    return text;
}

}

// UTF-8 to the wide text Windows takes; invalid bytes become U+FFFD. Empty
// when the conversion fails.
inline std::wstring widen(std::string_view text) { return detail::widen(text, INT_MAX); }

// Wide text from Windows to UTF-8; a lone surrogate becomes U+FFFD, so text
// from another process is kept rather than dropped. Empty when the
// conversion fails.
inline std::string narrow(std::wstring_view wide) { return detail::narrow(wide, INT_MAX); }

}

#endif
