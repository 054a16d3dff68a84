#include "gtk.context_menu.hpp"

#include <vector>

namespace korvane::shell {

bool keeps_context_menu_action(WebKitContextMenuAction action)
{
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
        return true;
    default:
        // Navigation (back, forward, stop, reload, open link), new windows, downloads,
        // media and font controls, the inspector and entries the page added itself.
        return false;
    }
}

bool prune_context_menu(WebKitContextMenu* menu)
{
    std::vector<WebKitContextMenuItem*> items;
    for (auto* node = webkit_context_menu_get_items(menu); node; node = node->next)
        items.push_back(static_cast<WebKitContextMenuItem*>(node->data));

    // Decide over a copy of the list: removing changes the menu's own.
    bool previous_was_separator = true; // a separator at the top goes too
    WebKitContextMenuItem* last_kept = nullptr;
    for (auto* item : items) {
        bool separator = webkit_context_menu_item_is_separator(item);
        bool keep = separator ? !previous_was_separator : keeps_context_menu_action(webkit_context_menu_item_get_stock_action(item));
        if (!keep) {
            webkit_context_menu_remove(menu, item);
            continue;
        }
        previous_was_separator = separator;
        last_kept = item;
    }
    if (last_kept && webkit_context_menu_item_is_separator(last_kept))
        webkit_context_menu_remove(menu, last_kept);
    return webkit_context_menu_get_n_items(menu) > 0;
}

}
