/*
 * Checks two helpers of the Windows web engine loader that need no window: the folder chosen for a
 * fixed runtime, and the text shown when no runtime is found.
 */
#include <korvane/shell/win32_platform.hpp>

#include <gtest/gtest.h>

namespace korvane::shell {
namespace {

TEST(WebEngineLoader, OnlyAFixedRuntimeSetsTheLoadersFolderBesideTheExecutable)
{
    std::filesystem::path const program_folder = std::filesystem::path("C:") / "Programs" / "Korvane POS";
    // Without a configured folder the result is empty, not the program folder itself. A relative
    // folder, nested or not, is appended to the program folder.
    EXPECT_FALSE(fixed_runtime_folder(std::nullopt, program_folder).has_value());
    EXPECT_EQ(fixed_runtime_folder(std::string("runtime"), program_folder), program_folder / "runtime");
    EXPECT_EQ(fixed_runtime_folder(std::string("engine/x64"), program_folder), program_folder / "engine/x64");
}

TEST(WebEngineLoader, TheMissingRuntimeTextHasItsThreeParagraphsAndTheLink)
{
    std::wstring const address = L"https://developer.microsoft.com/microsoft-edge/webview2/";
    // The default form wraps the address in an anchor, so it appears twice, as target and as
    // label; the plain form has it once.
    EXPECT_EQ(missing_runtime_text(),
        L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from <a href=\"" + address
            + L"\">" + address
            + L"</a>\n\nYou may have it installed on another user account, but it is not available for this one.\n");
    // The plain message box that stands in where no task dialog can be shown.
    EXPECT_EQ(missing_runtime_text(LinkForm::Plain),
        L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from " + address
            + L"\n\nYou may have it installed on another user account, but it is not available for this one.\n");
}

}
}
