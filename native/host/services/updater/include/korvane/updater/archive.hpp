#pragma once

// ZIP update packages: unpacked into a folder of their own, and the installer
// picked from what they held. The reading itself sits behind unpack_zip, so a
// build can bring its own ZIP reader (this one uses libzip).

#include <korvane/result.hpp>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::updater {

// The parts of an archive path, separated by "/" or "\": fails for a path
// that is absolute ("/x", "\x", "C:x") or that climbs out with "..". Empty
// and "." parts are dropped.
Result<std::vector<std::string>> archive_path_parts(std::string_view name);

// Unpacks a ZIP archive held in memory into `folder`, which must exist.
// Returns the files written, relative to `folder` with "/" between the
// parts, in the archive's order. An archive with an unsafe path (see
// archive_path_parts) or a symbolic link is refused before anything is
// written; nothing is ever written outside `folder`. Other failures carry
// the ZIP reader's message.
Result<std::vector<std::string>> unpack_zip(std::span<std::uint8_t const> archive, std::filesystem::path const& folder);

// The first of `files` whose extension (the text after the last "." of its
// name) is one of `extensions`, compared exactly.
std::optional<std::string> first_with_extension(std::vector<std::string> const& files,
    std::initializer_list<std::string_view> extensions);

}
