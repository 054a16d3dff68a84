// UTF-8 <-> UTF-16 for the Win32 calls: the program keeps UTF-8 everywhere and
// converts at the Windows API boundary only. Windows builds only.
#pragma once

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace korvane::win32 {

// UTF-8 to the wide text Windows takes; invalid bytes become U+FFFD.
inline std::wstring widen(std::string_view text)
{
    if (text.empty())
        return {};
    auto const size = static_cast<int>(text.size());
    auto const length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

// Wide text from Windows to UTF-8; a lone surrogate becomes U+FFFD, so text
// from another process is kept rather than dropped.
inline std::string narrow(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    auto const size = static_cast<int>(wide.size());
    auto const length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

}

#endif
