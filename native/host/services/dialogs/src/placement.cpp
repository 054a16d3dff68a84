// The cascade of dialogs without an owner.

#include <korvane/dialogs/placement.hpp>

#include <algorithm>

namespace korvane::dialogs {

namespace {

bool overlap(ScreenBox const& a, ScreenBox const& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// `start` moved by `offset` within [low, low + range], wrapping round.
long wrapped(long start, long offset, long low, long range)
{
    if (range <= 0)
        return low;
    auto const span = range + 1;
    auto const at = ((start - low + offset) % span + span) % span;
    return low + at;
}

}

ScreenBox cascade_placement(ScreenBox preferred, ScreenBox screen, std::span<ScreenBox const> kept)
{
    auto const width = preferred.right - preferred.left;
    auto const height = preferred.bottom - preferred.top;
    auto const range_x = (screen.right - screen.left) - width;
    auto const range_y = (screen.bottom - screen.top) - height;
    auto const clear = [&](long across, long up, ScreenBox& candidate) {
        auto const left = across == 0 ? preferred.left : wrapped(preferred.left, across * cascade_step, screen.left, range_x);
        auto const top = up == 0 ? preferred.top : wrapped(preferred.top, -up * cascade_step, screen.top, range_y);
        candidate = { left, top, left + width, top + height };
        return std::none_of(kept.begin(), kept.end(), [&](ScreenBox const& area) { return overlap(candidate, area); });
    };
    // The cascade first: up and to the right, one step each, wrapping round
    // inside the screen. Then, on a crowded screen, every place of the grid
    // of steps, the nearest rows above first.
    auto const rows = std::max(1L, (screen.bottom - screen.top) / cascade_step + 1);
    auto const columns = std::max(1L, (screen.right - screen.left) / cascade_step + 1);
    ScreenBox candidate;
    for (long step = 0; step < std::max(rows, columns); ++step)
        if (clear(step, step, candidate))
            return candidate;
    for (long up = 0; up < rows; ++up)
        for (long across = 0; across < columns; ++across)
            if (clear(across, up, candidate))
                return candidate;
    return preferred;
}

}
