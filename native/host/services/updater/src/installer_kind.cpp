// The field the packaging step writes the installer kind into. It lives in the
// program file as the marker followed by the field; the packaging step finds
// the marker and overwrites the field in place.

#include <korvane/updater/release.hpp>

#include <array>

namespace korvane::updater {

namespace {

// Marker (23 bytes) and field (16 bytes), in one array so they stay together.
constexpr std::size_t marker_size = 23;
[[gnu::used]] volatile char const stored_marker[marker_size + installer_kind_field_size + 1]
    = "KORVANE-INSTALLER-KIND:unknown\0\0\0\0\0\0\0\0\0";

}

std::optional<std::string> read_installer_kind(std::string_view field)
{
    auto const end = field.find('\0');
    auto const kind = field.substr(0, end);
    if (kind.empty() || kind == "unknown")
        return std::nullopt;
    for (char c : kind)
        if (c < 'a' || c > 'z')
            return std::nullopt;
    return std::string(kind);
}

std::optional<std::string> marked_installer_kind()
{
    // Read through volatile: the bytes change after the build.
    std::array<char, installer_kind_field_size> field {};
    for (std::size_t i = 0; i < field.size(); ++i)
        field[i] = stored_marker[marker_size + i];
    return read_installer_kind(std::string_view(field.data(), field.size()));
}

}
