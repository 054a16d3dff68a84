// What does not depend on the ZIP reader: safe archive paths and the choice
// of the installer.

#include <korvane/updater/archive.hpp>

#include <algorithm>

#ifdef _WIN32
#include <korvane/win32_text.hpp>
#endif

namespace korvane::updater {

namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_ignoring_ascii_case(std::string_view text, std::string_view upper)
{
    return text.size() == upper.size()
        && std::equal(text.begin(), text.end(), upper.begin(), [](char a, char b) { return ascii_upper(a) == b; });
}

// Names Windows opens as devices whatever folder they are in, also with an
// extension ("nul.txt") and with spaces before it ("CON .txt").
bool is_device_name(std::string_view part)
{
    auto stem = part.substr(0, part.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    for (auto const device : { "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$" })
        if (equals_ignoring_ascii_case(stem, device))
            return true;
    if (stem.size() < 4)
        return false;
    auto const prefix = stem.substr(0, 3);
    if (!equals_ignoring_ascii_case(prefix, "COM") && !equals_ignoring_ascii_case(prefix, "LPT"))
        return false;
    auto const number = stem.substr(3);
    // COM1 to COM9, and the superscript digits ¹ ² ³ Windows takes as well.
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xc2\xb9" || number == "\xc2\xb2"
        || number == "\xc2\xb3";
}

}

Result<std::vector<std::string>> archive_path_parts(std::string_view name)
{
    auto const unsafe = [&] { return make_error("the archive holds an unsafe path: " + std::string(name)); };
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return unsafe();
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        auto const part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        // ".." climbs out. On Windows a ":" anywhere names a drive ("x/C:/y"
        // and "x/C:y" leave the folder) or a file's alternate stream, a device
        // name opens the device, and a name ending in a dot or a space is
        // stored without them, so two names could meet in one file.
        if (part == ".." || part.find(':') != std::string_view::npos || is_device_name(part) || part.back() == '.'
            || part.back() == ' ')
            return unsafe();
        parts.emplace_back(part);
    }
    return parts;
}

std::string file_system_key(std::string const& relative)
{
#ifdef _WIN32
    // The file systems of Windows ignore case, also beyond ASCII; the
    // invariant upper case is the closest to their own table.
    auto const wide = korvane::win32::widen(relative);
    if (wide.empty())
        return relative;
    auto const size = static_cast<int>(wide.size());
    std::wstring upper(wide.size(), L'\0');
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), size, upper.data(), size, nullptr, nullptr, 0) != size)
        return relative;
    return korvane::win32::narrow(upper);
#else
    return relative;
#endif
}

std::optional<std::string> first_with_extension(std::vector<std::string> const& files,
    std::initializer_list<std::string_view> extensions)
{
    for (auto const& file : files) {
        auto const slash = file.find_last_of('/');
        std::string_view const name = slash == std::string::npos ? std::string_view(file) : std::string_view(file).substr(slash + 1);
        auto const dot = name.find_last_of('.');
        if (dot == std::string_view::npos)
            continue;
        auto const extension = name.substr(dot + 1);
        for (auto const wanted : extensions)
            if (extension == wanted)
                return file;
    }
    return std::nullopt;
}

}
