// The cascade of prompts: each new one clear of the buttons of those open.

#include <korvane/dialogs/placement.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace korvane::dialogs {
namespace {

// A prompt of 400 x 160 that the system centres on a 1280 x 1024 screen, its
// buttons in the bottom 48 pixels.
constexpr ScreenBox screen { 0, 0, 1280, 1024 };
constexpr ScreenBox centred { 440, 432, 840, 592 };

ScreenBox buttons_of(ScreenBox const& dialog) { return { dialog.left + 200, dialog.bottom - 48, dialog.right - 8, dialog.bottom - 8 }; }

ScreenBox moved(ScreenBox box, long across, long down) { return { box.left + across, box.top + down, box.right + across, box.bottom + down }; }

bool overlap(ScreenBox const& a, ScreenBox const& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST(DialogPlacement, EachNewPromptStepsClearOfTheButtonsOfThoseOpen)
{
    struct Case {
        char const* name;
        ScreenBox preferred;
        std::vector<ScreenBox> kept;
        ScreenBox expected;
    };
    auto const first = centred;
    // Two steps up: one step would still cover the first prompt's buttons.
    auto const second = moved(centred, 2 * cascade_step, -2 * cascade_step);
    auto const at_top = ScreenBox { 440, 0, 840, 160 };
    Case const cases[] = {
        { "alone: where the system puts it", centred, {}, centred },
        { "a second prompt", centred, { buttons_of(first) }, second },
        { "a third prompt", centred, { buttons_of(first), buttons_of(second) }, moved(centred, 4 * cascade_step, -4 * cascade_step) },
        { "the first closed, the second still open", centred, { buttons_of(second) }, moved(centred, 4 * cascade_step, -4 * cascade_step) },
        // No room above: the cascade goes on from the bottom of the screen.
        { "at the top of the screen", at_top, { buttons_of(at_top) }, ScreenBox { 440 + cascade_step, 833, 840 + cascade_step, 993 } },
        { "nowhere clear", centred, { screen }, centred },
    };
    for (auto const& c : cases) {
        auto const placed = cascade_placement(c.preferred, screen, c.kept);
        EXPECT_EQ(placed, c.expected) << c.name << ": " << placed.left << "," << placed.top;
    }
}

// With many open (more than a till ever has), every prompt's buttons stay uncovered by the ones
// opened after it, and every prompt stays on the screen.
TEST(DialogPlacement, ManyPromptsLeaveEveryButtonUncoveredAndStayOnScreen)
{
    std::vector<ScreenBox> placed;
    std::vector<ScreenBox> kept;
    for (int prompt = 0; prompt < 30; ++prompt) {
        auto const box = cascade_placement(centred, screen, kept);
        for (auto const& earlier : kept)
            EXPECT_FALSE(overlap(box, earlier)) << "prompt " << prompt;
        EXPECT_TRUE(box.left >= screen.left && box.top >= screen.top && box.right <= screen.right && box.bottom <= screen.bottom)
            << "prompt " << prompt;
        placed.push_back(box);
        kept.push_back(buttons_of(box));
    }
}

}
}
