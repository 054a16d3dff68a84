// What the Windows tests that start real programs share: paths handed over by
// the build, whole-file reads, and starting a program and waiting for its end
// with a bound. Windows builds only.
#pragma once

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace korvane::testing {

// A path the build passes in: an absolute Unix path (the build runs on Linux)
// is reached under Wine's Z: drive.
inline std::filesystem::path build_path(char const* path)
{
    std::string text(path);
    if (!text.empty() && text.front() == '/')
        text = "Z:" + text;
    return std::filesystem::u8path(text);
}

// The file's bytes, or nothing when it cannot be read.
inline std::string read_all(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return {};
    std::string text(static_cast<std::size_t>(file.tellg()), '\0');
    file.seekg(0);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

struct Started {
    HANDLE process { nullptr };
    DWORD id { 0 };
};

// Starts the program with the argument text as it stands; no process when it
// cannot start.
inline Started start(std::filesystem::path const& program, std::wstring const& arguments)
{
    std::wstring command = L"\"" + program.wstring() + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW startup {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process {};
    if (!CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
            &process))
        return {};
    CloseHandle(process.hThread);
    return { process.hProcess, process.dwProcessId };
}

// The exit code, or -1 when the process did not end in time (it is then ended).
inline long finish(Started const& started, DWORD milliseconds)
{
    if (WaitForSingleObject(started.process, milliseconds) != WAIT_OBJECT_0) {
        TerminateProcess(started.process, 99);
        WaitForSingleObject(started.process, 10000);
        CloseHandle(started.process);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(started.process, &code);
    CloseHandle(started.process);
    return static_cast<long>(code);
}

}

#endif
