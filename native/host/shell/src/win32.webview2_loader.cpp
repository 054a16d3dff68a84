// The WebView2 loader's side of the engine: whether a runtime is available to
// this user, and the missing-runtime dialog shown when none is.
//
// A runtime is found where the engine's own loader looks for it: in the folder
// that WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names, when that is set; otherwise
// through the version the runtime's updater registers, per machine or per user.

#include <korvane/win32_text.hpp>
#include "webview2_view.hpp"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <string>

namespace korvane::shell {

namespace {

using korvane::win32::narrow;

// The runtime's registration key (its client id with the updater).
constexpr wchar_t const* runtime_client_key
    = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Unset and set-but-empty variables both come back as an empty string, so
// available_runtime_version treats them alike.
std::wstring environment(wchar_t const* name)
{
    auto const length = GetEnvironmentVariableW(name, nullptr, 0);
    if (length == 0)
        return {};
    // The sizing call counts the terminating null and the second call does not, so the resize
    // trims it: for "C:\rt" the calls return 6 and then 5.
    std::wstring value(length, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), length));
    return value;
}

// The view flag is merged into the RegGetValueW flags and selects the 32-bit or 64-bit side of the
// registry; 0 leaves the default side. A missing key, a value of another type and a value too long
// for the buffer all read as "not registered".
std::optional<std::string> registered_version(HKEY root, DWORD view)
{
    wchar_t value[64] {};
    // The size is in bytes, not characters: 128 for the 64 wide characters, terminator included.
    // RegGetValueW guarantees the terminator for strings, which is why the buffer can be read as a
    // C string below.
    DWORD size = sizeof(value);
    if (RegGetValueW(root, runtime_client_key, L"pv", RRF_RT_REG_SZ | view, nullptr, value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring version(value);
    // The updater leaves "0.0.0.0" behind when the runtime was removed.
    if (version.empty() || version == L"0.0.0.0")
        return std::nullopt;
    return narrow(version);
}

// No value means the folder holds no runtime executable. An executable whose version can't be read
// still counts as available and yields "unknown".
std::optional<std::string> fixed_runtime_version(std::wstring const& folder)
{
    std::wstring program = folder;
    // "C:\rt" and "C:\rt\" must lead to the same path, so a separator is added only when the
    // folder does not already end in one.
    if (!program.empty() && program.back() != L'\\' && program.back() != L'/')
        program += L'\\';
    for (char const* at = runtime_executable_name; *at; ++at)
        program.push_back(static_cast<wchar_t>(*at));
    auto const attributes = GetFileAttributesW(program.c_str());
    // A directory that happens to carry the executable's name does not count as a runtime.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;

    DWORD ignored = 0;
    auto const size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    std::string data(size, '\0');
    VS_FIXEDFILEINFO* info = nullptr;
    UINT info_size = 0;
    // The order of the tests matters: size 0 means there is no version resource, and the later
    // calls are then skipped. On success info points into data, so data has to stay alive and
    // unchanged until the string below is built.
    if (size == 0 || !GetFileVersionInfoW(program.c_str(), 0, size, data.data())
        || !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &info_size) || !info)
        return std::string("unknown");
    // Each 32-bit half packs two 16-bit parts, high word first. For example, MS 0x00780000 and LS
    // 0x08D10037 give "120.0.2257.55".
    return std::to_string(HIWORD(info->dwFileVersionMS)) + "." + std::to_string(LOWORD(info->dwFileVersionMS)) + "."
        + std::to_string(HIWORD(info->dwFileVersionLS)) + "." + std::to_string(LOWORD(info->dwFileVersionLS));
}

class WebView2Engine final : public WebEngine {
public:
    std::optional<std::string> available_runtime_version() override
    {
        // A named folder settles the answer alone. If it holds no runtime the result is empty,
        // even when one is registered on the machine.
        auto const fixed = environment(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
        if (!fixed.empty())
            return fixed_runtime_version(fixed);
        // The first usable registration wins: the machine-wide key in the 32-bit view, then in the
        // 64-bit view, then the current user's key.
        for (auto [root, view] : { std::pair { HKEY_LOCAL_MACHINE, DWORD { RRF_SUBKEY_WOW6432KEY } },
                 std::pair { HKEY_LOCAL_MACHINE, DWORD { RRF_SUBKEY_WOW6464KEY } }, std::pair { HKEY_CURRENT_USER, DWORD { 0 } } })
            if (auto version = registered_version(root, view))
                return version;
        return std::nullopt;
    }

    Result<std::unique_ptr<WebView>> create_view(void* parent, WindowSettings const& settings, std::string const& start_url,
        std::vector<std::string> const& page_scripts, PlatformEvents& events) override
    {
        return create_webview2_view(parent, settings, start_url, page_scripts, events);
    }
};

LRESULT CALLBACK escape_closes(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR)
{
    // A command sent by a control carries that control's window handle in lparam, so zero singles
    // out a cancel command with no button behind it. That one is turned into WM_CLOSE; a click on
    // a real Cancel button takes the default path.
    if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL && lparam == 0)
        return SendMessageW(dialog, WM_CLOSE, 0, 0);
    // The subclass goes with the window.
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(dialog, &escape_closes, id);
    return DefSubclassProc(dialog, message, wparam, lparam);
}

// TDN_CREATED is the point where the dialog's window exists and can be subclassed. For a link
// click lparam holds the address from the link markup, and returning S_OK keeps the dialog open.
HRESULT CALLBACK on_missing_runtime_event(HWND dialog, UINT notification, WPARAM, LPARAM lparam, LONG_PTR)
{
    if (notification == TDN_CREATED)
        close_task_dialog_on_escape(dialog);
    // The link opens in the user's browser; the dialog stays.
    if (notification == TDN_HYPERLINK_CLICKED)
        ShellExecuteW(nullptr, L"open", reinterpret_cast<LPCWSTR>(lparam), nullptr, nullptr, SW_SHOWNORMAL);
    return S_OK;
}

}

std::unique_ptr<WebEngine> make_webview2_engine() { return std::make_unique<WebView2Engine>(); }

// Must be called on the thread that owns the dialog, since a subclass can't be installed across
// threads. Calling it twice for one dialog is harmless: the same procedure and id identify one
// subclass, which is updated, not stacked.
void close_task_dialog_on_escape(void* dialog)
{
    SetWindowSubclass(static_cast<HWND>(dialog), &escape_closes, 1, 0);
}

void show_missing_runtime_dialog()
{
    // The config stores only a pointer to this text, so it has to live in a local until
    // TaskDialogIndirect returns.
    auto const text = missing_runtime_text();
    TASKDIALOGCONFIG config {};
    config.cbSize = sizeof(config);
    config.hwndParent = nullptr;
    config.hInstance = GetModuleHandleW(nullptr);
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = L"Error";
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = text.c_str();
    config.pfCallback = &on_missing_runtime_event;
    int button = 0;
    // The plain message box is the fallback when the task dialog can't be shown. It can't render
    // link markup, hence the plain form of the text. The pressed button is not looked at, as OK
    // and cancelling both just dismiss the dialog.
    if (FAILED(TaskDialogIndirect(&config, &button, nullptr, nullptr)))
        MessageBoxW(nullptr, missing_runtime_text(LinkForm::Plain).c_str(), L"Error", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

void show_error_dialog(std::string const& text)
{
    MessageBoxW(nullptr, korvane::win32::widen(text).c_str(), L"Error", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}
