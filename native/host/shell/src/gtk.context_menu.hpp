#pragma once

// The page's right-click menu in the host. The engine's menu offers going back, reloading,
// opening links in new windows and downloads; any of these would replace or leave the
// till's page and drop the sale in progress. Only the editing entries stay.

#include <webkit2/webkit2.h>

namespace korvane::shell {

// True for the engine's entries that work on the text or link under the pointer only.
bool keeps_context_menu_action(WebKitContextMenuAction action);

// Thread: UI. Removes every other entry, and separators left at an end or doubled.
// Returns false when nothing is left (the menu is then not shown).
bool prune_context_menu(WebKitContextMenu* menu);

}
