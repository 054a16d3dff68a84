#pragma once

// The hand-over between two copies of the program: the names of the objects
// the running copy holds, and the text a new copy sends it. Both copies may be
// different builds, so the names and the format here must not change.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::single_instance {

// The tag a hand-over message carries; messages with any other tag are ignored.
inline constexpr std::uint64_t handover_tag = 1542;

// The names of the running copy's objects, all derived from the application
// identifier (e.g. "com.korvane.pos").
struct InstanceNames {
    std::string mutex;        // identifier + "-sim"
    std::string window_class; // identifier + "-sic"
    std::string window_title; // identifier + "-siw"
};
InstanceNames instance_names(std::string_view identifier);

// The bytes a new copy sends: the working directory, "|", the arguments joined
// with "|", and one NUL. Nothing is escaped.
std::vector<std::uint8_t> encode_handover(std::string_view working_directory, std::vector<std::string> const& arguments);

struct Handover {
    std::string working_directory;
    std::vector<std::string> arguments;
};

// Reads a received text: the bytes up to the first NUL (never past the end),
// decoded as UTF-8 with each invalid sequence replaced by U+FFFD, split at every
// "|". The first piece is the working directory, the rest the arguments; the
// list is empty only when the text holds no "|".
Handover decode_handover(std::span<std::uint8_t const> bytes);

// `bytes` as UTF-8, each invalid sequence replaced by U+FFFD (EF BF BD).
std::string utf8_lossy(std::string_view bytes);

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// True when `units` is well-formed UTF-16: every surrogate stands in a pair,
// high then low. A Windows path may hold a lone one; as text it has no form.
bool is_valid_utf16(std::u16string_view units);

}
