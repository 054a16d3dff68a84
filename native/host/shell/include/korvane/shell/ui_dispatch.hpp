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
// many tasks were taken. Used by tests that play the UI thread themselves.
int drain_ui_queue();

// Thread: UI. Runs one task taken from the UI thread's queue: the platform's
// loop hands every posted task to this. While a HoldUiWork lives, the task
// is kept back instead.
void run_ui_task(UiTask task);

// Thread: UI. For a job that must not be interleaved with other UI work
// although a call inside it may turn the loop (a system call that pumps
// messages): while one lives, posted work is kept back, and when the last
// goes it is posted again in its order. Work kept back when the program
// ends never runs.
class HoldUiWork {
public:
    HoldUiWork();
    ~HoldUiWork();
    HoldUiWork(HoldUiWork const&) = delete;
    HoldUiWork& operator=(HoldUiWork const&) = delete;
};

}
