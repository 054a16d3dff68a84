#pragma once

// The Windows instance lock with the calls a new copy makes towards the
// running copy passed in, so a test can record them. Windows only.

#include <korvane/single_instance/instance_lock.hpp>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace korvane::single_instance {

struct Win32HandoverCalls {
    // Lets the running copy (by its process id) bring its window to the
    // front: only the foreground process may hand that right on.
    std::function<BOOL(DWORD process)> allow_set_foreground_window;
    // Delivers the hand-over and waits until the running copy has handled it.
    std::function<LRESULT(HWND window, UINT message, WPARAM wparam, LPARAM lparam)> send_message;
};

// AllowSetForegroundWindow and SendMessageW themselves.
Win32HandoverCalls system_handover_calls();

// Thread: UI.
std::unique_ptr<InstanceLock> make_win32_instance_lock(std::string const& identifier, Win32HandoverCalls calls);

// A directory as Windows names it, as the hand-over's UTF-8 text: empty when
// the name is not valid Unicode (a lone surrogate), never a changed name.
std::string working_directory_text(std::wstring const& directory);

}
