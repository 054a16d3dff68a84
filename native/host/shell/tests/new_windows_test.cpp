/*
 * Checks the decisions taken when a page asks for a new window: whether the address opens as a
 * pop-up, in the system browser or not at all, which label the pop-up gets, and which size and
 * position it takes. The functions under test work on plain values, so no window or platform is
 * needed.
 */
#include <korvane/shell/new_windows.hpp>

#include <gtest/gtest.h>

using namespace korvane::shell;

namespace {

constexpr std::string_view internal = "korvane://localhost";
constexpr std::string_view own_page = "korvane://localhost/settings";

TEST(NewWindows, OpensOwnPopupsHereAndOtherSitesInTheSystemBrowser)
{
    struct Case {
        std::string_view url;
        std::string_view opener;
        NewWindowAction action;
    };
    // A pop-up needs both an address and an opener on the internal scheme and host; the second row
    // shows that letter case does not matter there. The http and https addresses here go to the
    // system browser whoever the opener is, and the other schemes are refused.
    Case const cases[] {
        { "korvane://localhost/customer-display", own_page, NewWindowAction::OpenPopup },
        { "KORVANE://LOCALHOST/customer-display?register=Till", own_page, NewWindowAction::OpenPopup },
        { "https://qz.io/download/", own_page, NewWindowAction::OpenExternally },
        { "http://example.test/agent", own_page, NewWindowAction::OpenExternally },
        // Another host under the program's scheme, or the internal host on another scheme.
        { "korvane://evil/customer-display", own_page, NewWindowAction::Refuse },
        { "http://localhost/customer-display", own_page, NewWindowAction::OpenExternally },
        // A page of another site never gets a window of the host, even for a program address.
        { "korvane://localhost/customer-display", "https://evil.example/", NewWindowAction::Refuse },
        { "https://evil.example/next", "https://evil.example/", NewWindowAction::OpenExternally },
        { "about:blank", own_page, NewWindowAction::Refuse },
        { "javascript:alert(1)", own_page, NewWindowAction::Refuse },
        { "data:text/html,hi", own_page, NewWindowAction::Refuse },
        { "file:///etc/passwd", own_page, NewWindowAction::Refuse },
        { "mailto:shop@example.test", own_page, NewWindowAction::Refuse },
        { "ftp://files.example/x", own_page, NewWindowAction::Refuse },
        { "", own_page, NewWindowAction::Refuse },
    };
    for (auto const& test : cases)
        EXPECT_EQ(classify_new_window(test.url, test.opener, internal), test.action) << test.url << " from " << test.opener;
}

TEST(NewWindows, LabelsPopupsApartFromTheConfiguredWindows)
{
    // The number is used only when the name is empty or "_blank". A named pop-up gets the "popup:"
    // prefix, so one called "main" cannot be mistaken for the window labelled "main".
    EXPECT_EQ(popup_label("korvane-customer-display", 1), "popup:korvane-customer-display");
    EXPECT_EQ(popup_label("main", 2), "popup:main");
    EXPECT_EQ(popup_label("", 3), "popup-3");
    EXPECT_EQ(popup_label("_blank", 4), "popup-4");
}

TEST(NewWindows, TakesSizeAndPositionFromTheFeatures)
{
    // One coordinate other than zero is enough to make a position, so y = 0 counts here.
    auto placed = popup_geometry(1280, 0, 1920, 1080);
    EXPECT_EQ(placed.x, 1280);
    EXPECT_EQ(placed.y, 0);
    EXPECT_EQ(placed.width, 1920);
    EXPECT_EQ(placed.height, 1080);

    // A second screen below the first: x is 0 and still a position.
    auto below = popup_geometry(0, 1080, 800, 600);
    EXPECT_EQ(below.x, 0);
    EXPECT_EQ(below.y, 1080);

    // With both coordinates zero no position is set, while the size still is.
    auto sized = popup_geometry(0, 0, 1280, 800);
    EXPECT_FALSE(sized.x);
    EXPECT_FALSE(sized.y);
    EXPECT_EQ(sized.width, 1280);
    EXPECT_EQ(sized.height, 800);

    // Zero width and height likewise mean that no size was given, so both stay unset.
    auto bare = popup_geometry(0, 0, 0, 0);
    EXPECT_FALSE(bare.width);
    EXPECT_FALSE(bare.height);
}

}
