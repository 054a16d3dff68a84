// The parts of the web engine's loader that decide something, kept apart from
// the Win32 calls so every build tests them.

#include <korvane/shell/win32_platform.hpp>

namespace korvane::shell {

std::optional<std::filesystem::path> fixed_runtime_folder(
    std::optional<std::string> const& configured_path, std::filesystem::path const& executable_folder)
{
    if (!configured_path)
        return std::nullopt;
    return executable_folder / std::filesystem::u8path(*configured_path);
}

std::wstring missing_runtime_text(LinkForm form)
{
    std::wstring address;
    for (char const* at = runtime_download_address; *at; ++at)
        address.push_back(static_cast<wchar_t>(*at));
    auto const link = form == LinkForm::Markup ? L"<a href=\"" + address + L"\">" + address + L"</a>" : address;
    return L"Could not find the WebView2 Runtime.\n\n"
           L"Make sure it is installed or download it from "
        + link
        + L"\n\n"
          L"You may have it installed on another user account, but it is not available for this one.\n";
}

}
