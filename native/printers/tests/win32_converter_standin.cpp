// A stand-in for Ghostscript's console program in the Windows tests. It is
// told what to do through the environment (the child inherits the host's): the
// variable KORVANE_STANDIN_<its own file name without extension> when set, else
// KORVANE_STANDIN, as space-separated words:
//
//   flood=N    first write N bytes to standard output and N to standard error,
//              in turns, before reading anything
//   noread     close standard input without reading it
//   hold=PATH  after the input, wait (up to 60 s) until the file PATH exists
//   out=args   then write the argument count and each argument on a line (UTF-8)
//   out=echo   then write the input back
//   out=count  then write the number of input bytes
//   out=surroundings  then write "console window" when the child's console
//              has a window, and "inherited" when the handle given as probe=N
//              (decimal) is an event in the signalled state in the child, one a
//              line
//   err=TEXT   then write TEXT to standard error
//   exit=N     end with exit code N (unsigned 32-bit decimal)
//
// The arguments are read from the command line with the system's own parser,
// as a Windows program gets them.

#ifndef NOMINMAX
#    define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string utf8(wchar_t const* text)
{
    int const size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string out(static_cast<std::size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring wide(std::string const& text)
{
    int const size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
    if (size > 1)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
    return out;
}

bool write_all(HANDLE handle, void const* data, std::size_t size)
{
    auto const* bytes = static_cast<std::uint8_t const*>(data);
    while (size > 0) {
        DWORD took = 0;
        DWORD const chunk = static_cast<DWORD>(size < (1u << 20) ? size : (1u << 20));
        if (!WriteFile(handle, bytes, chunk, &took, nullptr) || took == 0)
            return false;
        bytes += took;
        size -= took;
    }
    return true;
}

bool write_text(HANDLE handle, std::string const& text) { return write_all(handle, text.data(), text.size()); }

std::vector<std::string> words(std::string const& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string setting(std::vector<std::string> const& settings, std::string const& key)
{
    for (auto const& word : settings)
        if (word.rfind(key + "=", 0) == 0)
            return word.substr(key.size() + 1);
    return {};
}

bool has(std::vector<std::string> const& settings, std::string const& word)
{
    for (auto const& each : settings)
        if (each == word)
            return true;
    return false;
}

}

int main()
{
    HANDLE const in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE const out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE const err = GetStdHandle(STD_ERROR_HANDLE);

    std::wstring own(32768, L'\0');
    own.resize(GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())));
    std::wstring stem = own.substr(own.find_last_of(L"\\/") + 1);
    stem = stem.substr(0, stem.rfind(L'.'));
    wchar_t buffer[4096] {};
    DWORD length = GetEnvironmentVariableW((L"KORVANE_STANDIN_" + stem).c_str(), buffer, 4096);
    if (length == 0)
        length = GetEnvironmentVariableW(L"KORVANE_STANDIN", buffer, 4096);
    auto const settings = words(length > 0 && length < 4096 ? utf8(buffer) : std::string());

    if (auto const flood = setting(settings, "flood"); !flood.empty()) {
        std::size_t left = std::strtoull(flood.c_str(), nullptr, 10);
        std::vector<std::uint8_t> chunk(64 * 1024);
        for (std::size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<std::uint8_t>('a' + i % 26);
        while (left > 0) {
            std::size_t const size = left < chunk.size() ? left : chunk.size();
            if (!write_all(out, chunk.data(), size) || !write_all(err, chunk.data(), size))
                return 90;
            left -= size;
        }
    }

    std::vector<std::uint8_t> input;
    if (has(settings, "noread")) {
        CloseHandle(in);
    } else {
        std::vector<std::uint8_t> chunk(64 * 1024);
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(in, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) || got == 0)
                break;
            input.insert(input.end(), chunk.begin(), chunk.begin() + got);
        }
    }

    if (auto const hold = setting(settings, "hold"); !hold.empty()) {
        std::wstring const file = wide(hold);
        for (int i = 0; i < 6000 && GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
            Sleep(10);
    }

    std::string const what = setting(settings, "out");
    if (what == "args") {
        int count = 0;
        wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
        std::string text = std::to_string(count - 1) + "\n";
        for (int i = 1; i < count; ++i)
            text += utf8(arguments[i]) + "\n";
        LocalFree(arguments);
        write_text(out, text);
    } else if (what == "echo") {
        write_all(out, input.data(), input.size());
    } else if (what == "count") {
        write_text(out, std::to_string(input.size()));
    } else if (what == "surroundings") {
        std::string text;
        if (GetConsoleWindow() != nullptr)
            text += "console window\n";
        auto const probe = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(setting(settings, "probe").c_str(), nullptr, 10)));
        DWORD flags = 0;
        if (probe != nullptr && GetHandleInformation(probe, &flags) && WaitForSingleObject(probe, 0) == WAIT_OBJECT_0)
            text += "inherited\n";
        write_text(out, text);
    }
    if (auto const text = setting(settings, "err"); !text.empty())
        write_text(err, text);

    auto const code = setting(settings, "exit");
    ExitProcess(code.empty() ? 0u : static_cast<UINT>(std::strtoul(code.c_str(), nullptr, 10)));
}
