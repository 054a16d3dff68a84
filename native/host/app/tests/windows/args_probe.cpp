// Stands in for the program in the installer's test: writes the command line
// it was started with, as UTF-8, to the file that KORVANE_PROBE_OUTPUT names.

#include <windows.h>

#include <string>

int main()
{
    wchar_t target[MAX_PATH] {};
    if (!GetEnvironmentVariableW(L"KORVANE_PROBE_OUTPUT", target, MAX_PATH))
        return 2;
    std::wstring const line = GetCommandLineW();
    auto const size = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), text.data(), size, nullptr, nullptr);
    auto* file = CreateFileW(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return 0;
}
