// Stands in for Ghostscript's console program on Windows. The -sDEVICE= argument
// (the fifth) picks what it does, so the runner's tests drive it through the
// conversion's own fixed argument list:
//   args          reads its input, then prints its argument count and arguments, one a line
//   exit-N        reads its input, prints "out", "noise" on standard error, ends with N
//   flood         writes 1 MiB to standard error before reading, then echoes its input
//   count         prints the number of bytes of its input
//   quit          ends with 0 at once, reading nothing

#include <fcntl.h>
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string narrow(wchar_t const* text)
{
    int const size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::string read_input()
{
    std::string input;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
        input.append(buffer, got);
    return input;
}

}

int main()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide != nullptr && i < count; ++i)
        arguments.push_back(narrow(wide[i]));
    LocalFree(wide);
    std::string const device = arguments.size() > 4 && arguments[4].starts_with("-sDEVICE=") ? arguments[4].substr(9) : "";

    if (device.starts_with("args")) {
        read_input();
        std::printf("%zu\n", arguments.size());
        for (auto const& argument : arguments)
            std::printf("%s\n", argument.c_str());
        return 0;
    }
    if (device.starts_with("exit-")) {
        read_input();
        std::fputs("out", stdout);
        std::fputs("noise", stderr);
        std::fflush(nullptr);
        ExitProcess(static_cast<UINT>(std::strtoul(device.c_str() + 5, nullptr, 10)));
    }
    if (device == "flood") {
        std::string const noise(1024 * 1024, 'e');
        std::fwrite(noise.data(), 1, noise.size(), stderr);
        std::fflush(stderr);
        auto const input = read_input();
        std::fwrite(input.data(), 1, input.size(), stdout);
        return 0;
    }
    if (device == "count") {
        std::printf("%zu\n", read_input().size());
        return 0;
    }
    if (device == "quit")
        return 0;
    std::fputs("unknown device\n", stderr);
    return 99;
}
