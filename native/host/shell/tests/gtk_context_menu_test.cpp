/*
 * Builds WebKitGTK context menus from lists of stock actions, has prune_context_menu change them
 * in place, and compares what is left. menu_of and entries are inverses that both write a
 * separator as NO_ACTION, so input and expected menu share one notation. In these cases the
 * pruning call returns false when it leaves the menu empty and true when entries remain.
 */
#include "../src/gtk.context_menu.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace korvane::shell;

namespace {

// The caller owns the returned menu and unrefs it. Items start with a floating reference that the
// menu takes over on append, so they need no unref of their own.
WebKitContextMenu* menu_of(std::vector<WebKitContextMenuAction> const& actions)
{
    auto* menu = webkit_context_menu_new();
    for (auto action : actions) {
        if (action == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION)
            webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
        else
            webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
    }
    return menu;
}

// The menu's entries, a separator read as NO_ACTION.
std::vector<WebKitContextMenuAction> entries(WebKitContextMenu* menu)
{
    std::vector<WebKitContextMenuAction> actions;
    for (auto* node = webkit_context_menu_get_items(menu); node; node = node->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(node->data);
        actions.push_back(webkit_context_menu_item_is_separator(item) ? WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION
                                                                      : webkit_context_menu_item_get_stock_action(item));
    }
    return actions;
}

constexpr auto separator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

class ContextMenu : public testing::Test {
protected:
    // gtk_init_check reports a missing display as false, where gtk_init would end the whole test
    // process.
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (run under xvfb-run)"; }
};

TEST_F(ContextMenu, OffersNothingThatLeavesThePage)
{
    // The separator has to go along with its neighbours, or the menu would not end up empty.
    auto* menu = menu_of({ WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, separator,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT });
    EXPECT_FALSE(prune_context_menu(menu));
    EXPECT_TRUE(entries(menu).empty());
    g_object_unref(menu);
}

TEST_F(ContextMenu, KeepsEditingAndTidiesTheSeparators)
{
    // Without reload, back and inspect this reads: separator, separator, cut, copy, paste,
    // separator, separator, select all, separator. The leading pair and the trailing one then go,
    // and the middle pair becomes one.
    auto* menu = menu_of({ separator, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, separator, WEBKIT_CONTEXT_MENU_ACTION_CUT,
        WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE, separator, WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
        separator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, separator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT });
    EXPECT_TRUE(prune_context_menu(menu));
    std::vector<WebKitContextMenuAction> expected { WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, separator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL };
    EXPECT_EQ(entries(menu), expected);
    g_object_unref(menu);
}

}
