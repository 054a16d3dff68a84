#pragma once

// The update prompt as the updater asks it, for tests of how dialogs show and
// answer it.

#include <korvane/dialogs/dialogs.hpp>

namespace korvane::dialogs::testing {

inline MessageDialogRequest update_prompt()
{
    MessageDialogRequest request;
    request.message = "Korvane POS 2.6.0 is available (you have 2.5.3).\nInstall and restart now?";
    request.title = "Update available";
    request.buttons = ButtonSet::OkCancelCustom;
    request.accept_label = "Install now";
    request.cancel_label = "Later";
    return request;
}

} // namespace korvane::dialogs::testing
