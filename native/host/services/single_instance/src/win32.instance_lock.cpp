// The instance lock on Windows: a named mutex in the log-on session's
// namespace and a hidden message window that takes WM_COPYDATA hand-overs.
// The names, the window's settings and the message are what older and newer
// builds of the program expect of each other, so they stay as they are.

#include <korvane/win32_text.hpp>
#include <korvane/single_instance/handover.hpp>
#include <korvane/single_instance/instance_lock.hpp>
#include <korvane/single_instance/win32_instance_lock.hpp>

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace korvane::single_instance {

namespace {

using korvane::win32::widen;
using korvane::win32::narrow;

// Owned by the message window; freed on WM_DESTROY.
struct WindowRecord {
    MessageHandler handler;
};

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CREATE: {
        auto const* create = reinterpret_cast<CREATESTRUCTW const*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return 0;
    }
    case WM_COPYDATA: {
        auto const* data = reinterpret_cast<COPYDATASTRUCT const*>(lparam);
        if (data->dwData != handover_tag)
            return TRUE;
        // The slot is null until WM_CREATE has stored the record and again once WM_DESTROY has
        // cleared it, so a message outside that span is answered without a handler.
        auto* record = reinterpret_cast<WindowRecord*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (record && record->handler) {
            // The sender's bytes are only valid while this message is being handled, so they are
            // copied into a LockMessage of our own. The handler runs right here, inside the
            // sender's SendMessageW call, on the thread that pumps this window's messages; the
            // sender stays blocked until it returns.
            LockMessage received { data->dwData, {} };
            auto const* bytes = static_cast<std::uint8_t const*>(data->lpData);
            if (bytes)
                received.data.assign(bytes, bytes + data->cbData);
            record->handler(received);
        }
        return TRUE;
    }
    case WM_DESTROY: {
        auto* record = reinterpret_cast<WindowRecord*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // The slot is cleared before the record is freed, so messages that still arrive during
        // destruction find null and not a dangling pointer.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        delete record;
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

// One object plays either side, and acquire decides which. The running copy owns m_mutex and
// m_window; a new copy holds only m_target, which send needs. An independent copy holds none of
// the three.
class Win32InstanceLock final : public InstanceLock {
public:
    Win32InstanceLock(std::string const& identifier, Win32HandoverCalls calls) : m_calls(std::move(calls))
    {
        auto const names = instance_names(identifier);
        m_mutex_name = widen(names.mutex);
        m_class_name = widen(names.window_class);
        m_window_title = widen(names.window_title);
    }
    Win32InstanceLock(Win32InstanceLock const&) = delete;
    Win32InstanceLock& operator=(Win32InstanceLock const&) = delete;
    ~Win32InstanceLock() override { release(); }

    LockRole acquire(MessageHandler on_message) override
    {
        // The existence of the name decides, not who owns the mutex: CreateMutexW returns a valid
        // handle even when the name is taken and tells the difference only through GetLastError,
        // so no other call may come between the two. That extra handle is closed at once, or it
        // would keep the name alive after the running copy has ended.
        HANDLE mutex = CreateMutexW(nullptr, TRUE, m_mutex_name.c_str());
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            if (mutex)
                CloseHandle(mutex);
            // The mutex can exist while the window does not, for example while the other copy is
            // still between the two steps below. There is nobody to hand over to then, so this
            // copy runs on its own.
            m_target = FindWindowW(m_class_name.c_str(), m_window_title.c_str());
            return m_target ? LockRole::NewCopy : LockRole::Independent;
        }
        m_mutex = mutex;
        auto* instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW window_class {};
        window_class.cbSize = sizeof(WNDCLASSEXW);
        window_class.lpfnWndProc = &window_procedure;
        window_class.hInstance = instance;
        window_class.lpszClassName = m_class_name.c_str();
        RegisterClassExW(&window_class);
        // The record travels as the last argument of CreateWindowExW and reaches WM_CREATE as
        // lpCreateParams before that call returns, so the handler is in place by the time m_window
        // is set.
        auto* record = new WindowRecord { std::move(on_message) };
        // The parent is null and not HWND_MESSAGE, because FindWindowW in a new copy finds
        // top-level windows only.
        m_window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
            m_class_name.c_str(), m_window_title.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr, instance, record);
        if (!m_window)
            delete record;
        else
            SetWindowLongPtrW(m_window, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
        return LockRole::Running;
    }

    Result<void> send(LockMessage const& message) override
    {
        if (!m_target)
            return make_error("no running copy was found");
        COPYDATASTRUCT data {};
        data.dwData = static_cast<ULONG_PTR>(message.tag);
        data.cbData = static_cast<DWORD>(message.data.size());
        data.lpData = const_cast<std::uint8_t*>(message.data.data());
        // The running copy answers by raising its window; Windows lets it only
        // when this copy, which the user just started and so holds the
        // foreground, hands that right on first.
        DWORD running_copy = 0;
        if (GetWindowThreadProcessId(m_target, &running_copy) != 0 && running_copy != 0)
            m_calls.allow_set_foreground_window(running_copy);
        m_calls.send_message(m_target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        return {};
    }

    void release() override
    {
        // The mutex goes first: a copy starting between the two steps can then create it and
        // become the running copy. The other way round it would find the mutex without a window
        // and run as independent. Call this on the thread that called acquire, since both the
        // mutex and the window belong to that thread. The handles are set to null so that the
        // destructor may call it again.
        if (m_mutex) {
            ReleaseMutex(m_mutex);
            CloseHandle(m_mutex);
            m_mutex = nullptr;
        }
        if (m_window) {
            // DestroyWindow sends WM_DESTROY before it returns, which frees the record and the
            // handler in it.
            DestroyWindow(m_window);
            m_window = nullptr;
        }
    }

private:
    Win32HandoverCalls m_calls;
    std::wstring m_mutex_name;
    std::wstring m_class_name;
    std::wstring m_window_title;
    HANDLE m_mutex { nullptr };
    HWND m_window { nullptr };
    // The running copy's window, found by acquire. It belongs to another process, so release
    // leaves it alone.
    HWND m_target { nullptr };
};

}

Win32HandoverCalls system_handover_calls()
{
    return Win32HandoverCalls {
        [](DWORD process) { return AllowSetForegroundWindow(process); },
        [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) { return SendMessageW(window, message, wparam, lparam); },
    };
}

std::unique_ptr<InstanceLock> make_win32_instance_lock(std::string const& identifier, Win32HandoverCalls calls)
{
    return std::make_unique<Win32InstanceLock>(identifier, std::move(calls));
}

std::unique_ptr<InstanceLock> make_instance_lock(std::string const& identifier)
{
    return make_win32_instance_lock(identifier, system_handover_calls());
}

std::string working_directory_text(std::wstring const& directory)
{
    // A Windows path may hold an unpaired surrogate, which UTF-8 cannot express. Such a folder
    // gives an empty text and not an altered path that names another folder.
    if (!is_valid_utf16(std::u16string(directory.begin(), directory.end())))
        return {};
    return narrow(directory);
}

std::string current_working_directory()
{
    std::error_code error;
    auto const path = std::filesystem::current_path(error);
    return error ? std::string() : working_directory_text(path.wstring());
}

std::vector<std::string> command_line_arguments()
{
    int count = 0;
    // On failure this returns null, and the list stays empty. The strings lie in the same block as
    // the pointer array, so one LocalFree releases them together.
    auto** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; wide && i < count; ++i)
        arguments.push_back(narrow(wide[i]));
    if (wide)
        LocalFree(wide);
    return arguments;
}

}
