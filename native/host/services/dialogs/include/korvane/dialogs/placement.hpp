#pragma once

// Where a dialog without an owner (an update prompt) goes when others are
// already on screen. The system puts every such dialog in the same place, so
// a second prompt would hide the first whole; instead each new one steps up
// and to the right along a cascade until it covers none of the buttons of
// the prompts already open. Plain geometry, in screen pixels.

#include <span>

namespace korvane::dialogs {

struct ScreenBox {
    long left { 0 };
    long top { 0 };
    long right { 0 };
    long bottom { 0 };
    bool operator==(ScreenBox const&) const = default;
};

// The cascade's step, across and up.
inline constexpr long cascade_step = 32;

// The box for a new dialog that the system would put at `preferred`: the
// first place along the cascade from `preferred` (wrapping round inside
// `screen`) that overlaps none of `kept`, the button areas of the dialogs
// already open, or on a crowded screen the nearest such place on the grid of
// steps; `preferred` when nothing is kept, or when no place clears them all.
// The box keeps the size of `preferred` and stays inside `screen` as far as
// it fits.
ScreenBox cascade_placement(ScreenBox preferred, ScreenBox screen, std::span<ScreenBox const> kept);

}
