// Stands in for the program in the installer's tests: writes the command line
// it was started with, as UTF-8, to the file that KORVANE_PROBE_OUTPUT names.
// With KORVANE_PROBE_LOCK set it then takes the program's single-instance lock,
// as the program does first, and adds a line with the role it got: "running",
// or "new copy"/"independent" when another copy still holds the lock.

#include <korvane/single_instance/instance_lock.hpp>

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
    if (GetEnvironmentVariableW(L"KORVANE_PROBE_LOCK", nullptr, 0) > 0) {
        auto lock = korvane::single_instance::make_instance_lock("com.korvane.pos");
        switch (lock->acquire([](korvane::single_instance::LockMessage const&) {})) {
        case korvane::single_instance::LockRole::Running:
            text += "\nrunning";
            break;
        case korvane::single_instance::LockRole::NewCopy:
            text += "\nnew copy";
            break;
        case korvane::single_instance::LockRole::Independent:
            text += "\nindependent";
            break;
        }
        lock->release();
    }
    auto* file = CreateFileW(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return 0;
}
