// Stands in for the program in the installer's tests: writes the command line
// it was started with, as UTF-8, to the file that KORVANE_PROBE_OUTPUT names.
// With KORVANE_PROBE_LOCK set it then takes the program's single-instance lock,
// as the program does first, and adds a line with the role it got: "running",
// or "new copy"/"independent" when another copy still holds the lock.
// With KORVANE_PROBE_HOLD_MS it then stays running that long, as a copy in
// use or one slow to end does, holding the lock if it took it; with
// KORVANE_PROBE_WINDOW set as well it shows a window of the program's class
// meanwhile and ends at once, with 0, when that window is closed; with
// KORVANE_PROBE_HUNG set too, the window is there but never answers, as that
// of a copy that hangs.

#include <korvane/single_instance/instance_lock.hpp>

#include <windows.h>

#include <cwchar>
#include <memory>
#include <string>

namespace {

DWORD environment_number(wchar_t const* name)
{
    wchar_t value[32] {};
    if (!GetEnvironmentVariableW(name, value, 32))
        return 0;
    return static_cast<DWORD>(std::wcstoul(value, nullptr, 10));
}

// Stays for `hold` milliseconds, or until the window is closed (a hung one
// takes no messages at all).
void stay(DWORD hold, bool with_window, bool hung)
{
    if (!with_window) {
        Sleep(hold);
        return;
    }
    WNDCLASSEXW window_class {};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
        if (message == WM_DESTROY) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    };
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"KorvanePosWindow";
    RegisterClassExW(&window_class);
    CreateWindowExW(0, window_class.lpszClassName, L"Korvane POS", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
        nullptr, window_class.hInstance, nullptr);
    if (hung) {
        Sleep(hold);
        return;
    }
    SetTimer(nullptr, 0, hold, nullptr);
    MSG message {};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER)
            break;
        DispatchMessageW(&message);
    }
}

}

int main()
{
    wchar_t target[MAX_PATH] {};
    if (!GetEnvironmentVariableW(L"KORVANE_PROBE_OUTPUT", target, MAX_PATH))
        return 2;
    std::wstring const line = GetCommandLineW();
    auto const size = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), text.data(), size, nullptr, nullptr);
    auto const hold = environment_number(L"KORVANE_PROBE_HOLD_MS");
    std::unique_ptr<korvane::single_instance::InstanceLock> lock;
    if (GetEnvironmentVariableW(L"KORVANE_PROBE_LOCK", nullptr, 0) > 0) {
        lock = korvane::single_instance::make_instance_lock("com.korvane.pos");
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
        // Kept only by a copy that stays.
        if (!hold)
            lock.reset();
    }
    // Written under another name and renamed: the tests wait for the file, and it must
    // never be there without its text.
    std::wstring const part = std::wstring(target) + L".part";
    auto* file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    DWORD written = 0;
    auto const wrote = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    if (!wrote || !MoveFileExW(part.c_str(), target, MOVEFILE_REPLACE_EXISTING))
        return 3;
    if (hold)
        stay(hold, GetEnvironmentVariableW(L"KORVANE_PROBE_WINDOW", nullptr, 0) > 0,
            GetEnvironmentVariableW(L"KORVANE_PROBE_HUNG", nullptr, 0) > 0);
    if (lock)
        lock->release();
    return 0;
}
