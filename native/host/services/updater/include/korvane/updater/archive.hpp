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
// that is absolute ("/x", "\x"), that climbs out with "..", or with a part
// Windows would not keep inside the folder or as written: one holding a ":"
// ("C:x", "x/C:/y", "x/a:stream"), a device name (CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, COM1-COM9 and LPT1-LPT9, also with the superscript digits
// ¹ ² ³ in place of the number; in any case, with or without an extension and
// with spaces before it), or one ending in a dot or a space. The same rules
// hold on every platform. Empty and "." parts are dropped.
Result<std::vector<std::string>> archive_path_parts(std::string_view name);

// Unpacks a ZIP archive held in memory into `folder`, which must exist.
// Returns the files written, relative to `folder` with "/" between the
// parts, in the archive's order. An archive with an unsafe path (see
// archive_path_parts), a path longer than this build's file system takes
// (the whole of it inside `folder`, or one of its parts), a symbolic link, a
// file twice, or one name as both a file and a folder ("a" beside "a/" or
// "a/b"; names compared as the file system compares them: see
// file_system_key) is refused before anything is written, by a check whose
// cost grows with the total length of the names, not with their depth;
// nothing is ever written outside `folder`. A path that exists when its entry
// comes to be written (on Windows, a second name of one file, such as its
// short name) is refused as the same file twice. A file that cannot be
// written fails with a text naming its entry; other failures carry the ZIP
// reader's message. Never throws. On failure, what was written stays in
// `folder` for the caller to remove.
Result<std::vector<std::string>> unpack_zip(std::span<std::uint8_t const> archive, std::filesystem::path const& folder);

// The key under which this build's file system tells two paths apart: the
// path itself, or on Windows its upper-case form.
std::string file_system_key(std::string const& relative);

// The first of `files` whose extension (the text after the last "." of its
// name) is one of `extensions`, compared exactly.
std::optional<std::string> first_with_extension(std::vector<std::string> const& files,
    std::initializer_list<std::string_view> extensions);

}
