// korvane-pos.exe itself under Wine, which has no web-engine runtime: the
// missing-runtime dialog with its title and text; a second copy started
// meanwhile hands over and ends with 0 without a window of its own; Esc on
// the dialog ends the program with the start-up failure code 101. The
// packaged file does the same.

#include <korvane/testing/win32_process.hpp>
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <utility>
#include <string>
#include <thread>

namespace {

using korvane::testing::build_path;
using korvane::testing::Started;
using korvane::testing::start;
using korvane::testing::finish;

using namespace std::chrono_literals;

// A visible top-level window of `process`, titled `title` when one is given.
HWND find_window(DWORD process, wchar_t const* title)
{
    struct Search {
        DWORD process;
        wchar_t const* title;
        HWND found;
    } search { process, title, nullptr };
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& state = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t text[64] {};
            GetWindowTextW(window, text, 64);
            if (owner == state.process && IsWindowVisible(window) && (!state.title || std::wstring(text) == state.title)) {
                state.found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring control_texts(HWND dialog)
{
    std::wstring texts;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) -> BOOL {
            wchar_t text[2048] {};
            SendMessageW(child, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
            *reinterpret_cast<std::wstring*>(data) += std::wstring(text) + L"\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// The process's dialog titled "Error" once its texts hold `needle`, with
// those texts; no dialog when none came in time.
std::pair<HWND, std::wstring> wait_for_error_dialog(DWORD process, wchar_t const* needle)
{
    HWND dialog = nullptr;
    std::wstring texts;
    for (auto const deadline = std::chrono::steady_clock::now() + 90s; std::chrono::steady_clock::now() < deadline;) {
        if (!dialog)
            dialog = find_window(process, L"Error");
        if (dialog) {
            texts = control_texts(dialog);
            if (texts.find(needle) != std::wstring::npos)
                break;
        }
        std::this_thread::sleep_for(100ms);
    }
    return { dialog, texts };
}

// Esc, as the user would press it on the dialog.
void press_escape(HWND dialog)
{
    auto* button = FindWindowExW(dialog, nullptr, L"Button", nullptr);
    PostMessageW(button ? button : dialog, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
}

TEST(Program, WithoutARuntimeItShowsTheMissingRuntimeDialogTakesHandOversAndEndsWith101)
{
    auto const program = build_path(KORVANE_PROGRAM);
    // The user's environment names no runtime folder; Wine registers no runtime.
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);

    auto first = start(program, L"");
    ASSERT_TRUE(first.process);
    auto const [dialog, texts] = wait_for_error_dialog(first.id, L"WebView2");
    ASSERT_TRUE(dialog) << "no missing-runtime dialog";
    EXPECT_NE(texts.find(L"Could not find the WebView2 Runtime."), std::wstring::npos);
    EXPECT_NE(texts.find(L"Make sure it is installed or download it from <a href=\"https://developer.microsoft.com/microsoft-edge/webview2/\">"),
        std::wstring::npos);
    EXPECT_NE(texts.find(L"You may have it installed on another user account, but it is not available for this one."),
        std::wstring::npos);
    // No window of the program's own behind it.
    EXPECT_FALSE(find_window(first.id, L"Korvane POS"));

    auto second = start(program, L"--kiosk \"Kassé 2\"");
    ASSERT_TRUE(second.process);
    auto const second_id = second.id;
    EXPECT_EQ(finish(second, 60000), 0);
    EXPECT_FALSE(find_window(second_id, nullptr));

    press_escape(dialog);
    EXPECT_EQ(finish(first, 60000), 101);
}

// The file the installer ships (stripped, with its debug link and its
// installer-kind mark) starts as the built one does.
TEST(Program, ThePackagedProgramStartsAsTheBuiltOneDoes)
{
#ifndef KORVANE_PACKAGED_PROGRAM
    GTEST_SKIP() << "no packaged program: the build found no makensis or no node to package it with";
#else
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
    auto program = start(build_path(KORVANE_PACKAGED_PROGRAM), L"--kiosk");
    ASSERT_TRUE(program.process);
    auto const [dialog, texts] = wait_for_error_dialog(program.id, L"WebView2");
    ASSERT_TRUE(dialog) << "no missing-runtime dialog";
    EXPECT_NE(texts.find(L"Could not find the WebView2 Runtime."), std::wstring::npos);
    press_escape(dialog);
    EXPECT_EQ(finish(program, 60000), 101);
#endif
}

// Where a runtime is installed this build still has no web view: it says so
// in a dialog, since a windowed program has no console, and ends with 101.
TEST(Program, WithARuntimeItSaysInADialogThatItHasNoWebViewAndEndsWith101)
{
    // A fixed runtime the loader finds: the folder that the user's
    // environment names, holding the runtime's program file. The folder is
    // this process's own: other tests run beside this one.
    auto const runtime = std::filesystem::temp_directory_path()
        / ("korvane-fixed-runtime-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(runtime);
    std::ofstream(runtime / "msedgewebview2.exe", std::ios::binary) << "MZ";
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", runtime.wstring().c_str());

    auto program = start(build_path(KORVANE_PROGRAM), L"");
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
    ASSERT_TRUE(program.process);
    auto const [dialog, texts] = wait_for_error_dialog(program.id, L"no web view");
    ASSERT_TRUE(dialog) << "no dialog";
    EXPECT_NE(texts.find(L"this build of Korvane POS has no web view"), std::wstring::npos) << texts;
    EXPECT_EQ(texts.find(L"Could not find the WebView2 Runtime."), std::wstring::npos);
    EXPECT_FALSE(find_window(program.id, L"Korvane POS"));
    press_escape(dialog);
    EXPECT_EQ(finish(program, 60000), 101);
    std::filesystem::remove_all(runtime);
}

TEST(Program, TheProgramFileCarriesItsIconTheCommonControlsManifestAndItsVersion)
{
    auto const program = build_path(KORVANE_PROGRAM).wstring();
    EXPECT_GE(ExtractIconExW(program.c_str(), -1, nullptr, nullptr, 0), 1u);

    auto* module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(module);
    auto* manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_TRUE(manifest);
    std::string const text(static_cast<char const*>(LockResource(LoadResource(module, manifest))), SizeofResource(module, manifest));
    EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(text.find("version=\"6.0.0.0\""), std::string::npos);
    FreeLibrary(module);

    DWORD ignored = 0;
    std::string version(GetFileVersionInfoSizeW(program.c_str(), &ignored), '\0');
    ASSERT_FALSE(version.empty());
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, static_cast<DWORD>(version.size()), version.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT size = 0;
    ASSERT_TRUE(VerQueryValueW(version.data(), L"\\", reinterpret_cast<void**>(&info), &size));
    EXPECT_EQ(HIWORD(info->dwFileVersionMS), 2);
    EXPECT_EQ(LOWORD(info->dwFileVersionMS), 5);
    EXPECT_EQ(HIWORD(info->dwFileVersionLS), 3);
}

}
