#pragma once

// The one way back to the UI thread. The platform backend installs a poster
// when it creates the event loop; until then (and in unit tests without one)
// posted work is queued and run by drain_ui_queue().

#include <functional>

namespace korvane::shell {

using UiTask = std::function<void()>;
using UiPoster = std::function<void(UiTask)>;

// Thread: any. Runs `task` on the UI thread, later; never inline, so a caller
// holding a lock cannot re-enter itself.
void ui_dispatch(UiTask task);

// Thread: UI. Installs the platform's poster (or clears it with nullptr) and
// marks the calling thread as the UI thread. Work queued before a poster was
// installed is handed to it.
void set_ui_poster(UiPoster poster);

// Thread: any. True on the thread that installed the poster.
bool is_ui_thread();

// Thread: UI. Runs the work queued while no poster was installed; returns how
// many tasks ran. Used by tests that play the UI thread themselves.
int drain_ui_queue();

}
