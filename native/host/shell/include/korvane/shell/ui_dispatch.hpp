#pragma once

// The one way back to the UI thread. The platform backend installs a poster
// when it creates the event loop; until then (and in unit tests without one)
// posted work is queued and run by drain_ui_queue().

#include <functional>

namespace korvane::shell {

using UiTask = std::function<void()>;
using UiPoster = std::function<void(UiTask)>;

// Thread: any. Runs `task` on the UI thread, later; never inline, so a caller
// holding a lock cannot re-enter itself. Once the UI loop has ended the task
// is dropped unrun, on the calling thread.
void ui_dispatch(UiTask task);

// Thread: UI. Installs the platform's poster (or clears it with nullptr) and
// marks the calling thread as the UI thread. Work queued before a poster was
// installed is handed to it. Either starts a new loop: ui_loop_ended() is
// false again.
void set_ui_poster(UiPoster poster);

// Thread: UI. Said by the platform when its loop ends for good: when the
// shell quits it, and when the platform goes. From then on posted work is
// dropped unrun (so whoever waits for it learns that at once), and no post
// is still on its way to the platform when this returns, so the platform can
// drop what its queue holds. Each watcher of the end runs, here. Saying it
// again changes nothing.
void end_ui_loop();

// Thread: any. True once the UI loop has ended, until a new poster starts one.
bool ui_loop_ended();

// Thread: any. `on_end` runs on the UI thread each time its loop ends (see
// end_ui_loop), until the returned watch is removed. For what a layer above
// the platform keeps open on the UI thread (dialogs) and must close with it.
int watch_ui_loop_end(std::function<void()> on_end);

// Thread: UI. The watcher no longer runs.
void unwatch_ui_loop_end(int watch);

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
// goes it runs in its order, at the loop's next turn and before any other
// work. Work kept back when the program ends never runs.
class HoldUiWork {
public:
    HoldUiWork();
    ~HoldUiWork();
    HoldUiWork(HoldUiWork const&) = delete;
    HoldUiWork& operator=(HoldUiWork const&) = delete;
};

}
