// What does not depend on the ZIP reader: safe archive paths and the choice
// of the installer.

#include <korvane/updater/archive.hpp>

namespace korvane::updater {

Result<std::vector<std::string>> archive_path_parts(std::string_view name)
{
    auto const unsafe = [&] { return make_error("the archive holds an unsafe path: " + std::string(name)); };
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return unsafe();
    // A drive ("C:") makes the path absolute on Windows.
    if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return unsafe();
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        auto const part = name.substr(start, end - start);
        if (part == "..")
            return unsafe();
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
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
