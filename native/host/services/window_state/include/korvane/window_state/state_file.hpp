#pragma once

// The window-state file ".window-state.json": one record per window label.
// The file outlives the process and is read by later builds, so its layout
// and its reading rules stay fixed.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::window_state {

inline constexpr char const* state_file_name = ".window-state.json";

// Which parts of a window's state a save or a restore touches.
using StateFlags = std::uint32_t;
namespace flags {
inline constexpr StateFlags size = 1;
inline constexpr StateFlags position = 2;
inline constexpr StateFlags maximized = 4;
inline constexpr StateFlags visible = 8;
inline constexpr StateFlags decorations = 16;
inline constexpr StateFlags fullscreen = 32;
inline constexpr StateFlags all = 63;
}

// One window's saved state; sizes and positions in physical pixels.
struct WindowState {
    std::uint32_t width { 0 };  // inner size
    std::uint32_t height { 0 };
    std::int32_t x { 0 };       // outer position
    std::int32_t y { 0 };
    std::int32_t prev_x { 0 };  // x and y before the latest move
    std::int32_t prev_y { 0 };
    bool maximized { false };
    bool visible { true };
    bool decorated { true };
    bool fullscreen { false };

    bool operator==(WindowState const&) const = default;
    // A record equal to the default one counts as no saved state.
    bool is_default() const { return *this == WindowState {}; }
};

// Window label -> record.
using StateTable = std::map<std::string, WindowState>;

// Reads the file's text by its reading rules; nothing when any rule is broken
// (the whole file is then ignored).
std::optional<StateTable> parse_state_file(std::string_view text);

// The file's written form: two-space indentation, keys in their fixed order,
// no line break after the final "}"; "{}" for an empty table.
std::string write_state_file(StateTable const& table);

}
