#include <korvane/config/app_config.hpp>

#include <array>

namespace korvane::config {

namespace {

constexpr std::uint32_t icon_size = 32;

// The mark drawn at compile time: a white "K" on a rounded navy square with
// transparent corners, so no image file has to travel with the program.
constexpr std::array<std::uint8_t, icon_size * icon_size * 4> draw_icon()
{
    std::array<std::uint8_t, icon_size * icon_size * 4> pixels {};
    constexpr int radius = 6;
    constexpr int low = 1;
    constexpr int high = 30;
    for (int y = 0; y < static_cast<int>(icon_size); ++y) {
        for (int x = 0; x < static_cast<int>(icon_size); ++x) {
            // Inside the rounded square when the nearest point of its inner
            // rectangle is within the corner radius.
            int const nearest_x = x < low + radius ? low + radius : (x > high - radius ? high - radius : x);
            int const nearest_y = y < low + radius ? low + radius : (y > high - radius ? high - radius : y);
            int const dx = x - nearest_x;
            int const dy = y - nearest_y;
            bool const inside = x >= low && x <= high && y >= low && y <= high && dx * dx + dy * dy <= radius * radius;

            bool const stem = x >= 9 && x <= 12 && y >= 8 && y <= 23;
            int const arm_x = y <= 16 ? 12 + (16 - y) * 10 / 8 : 12 + (y - 16) * 10 / 7;
            bool const arm = y >= 8 && y <= 23 && x >= arm_x - 1 && x <= arm_x + 2;

            std::size_t const at = (static_cast<std::size_t>(y) * icon_size + static_cast<std::size_t>(x)) * 4;
            if (!inside)
                continue;
            bool const white = stem || arm;
            pixels[at + 0] = white ? 0xff : 0x1e;
            pixels[at + 1] = white ? 0xff : 0x3a;
            pixels[at + 2] = white ? 0xff : 0x8a;
            pixels[at + 3] = 0xff;
        }
    }
    return pixels;
}

constexpr auto icon_pixels = draw_icon();

}

Icon default_window_icon()
{
    return { icon_size, icon_size, icon_pixels };
}

}
