#include <korvane/shell/ui_dispatch.hpp>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace korvane::shell {

namespace {

struct Dispatcher {
    std::mutex mutex;
    UiPoster poster;
    std::deque<UiTask> pending;
    std::thread::id ui_thread;
    bool has_ui_thread { false };
    bool loop_ended { false };
    // Posts between taking the poster and handing it the task.
    int posting { 0 };
    std::condition_variable posted;
    std::map<int, std::function<void()>> end_watchers;
    int next_watch { 0 };
    // UI thread only.
    int holds { 0 };
    std::deque<UiTask> held;
    // Kept back by a hold that has ended: these run before any other work,
    // in the order they were posted.
    std::deque<UiTask> released;
};

Dispatcher& dispatcher()
{
    // Leaked on purpose: workers may still post while static objects go away.
    static auto* instance = new Dispatcher;
    return *instance;
}

}

void ui_dispatch(UiTask task)
{
    auto& state = dispatcher();
    UiPoster poster;
    {
        std::lock_guard lock(state.mutex);
        // Dropped on return, outside the lock: what the task holds may post.
        if (state.loop_ended)
            return;
        if (!state.poster) {
            state.pending.push_back(std::move(task));
            return;
        }
        poster = state.poster;
        ++state.posting;
    }
    // Posted outside the lock (a task the poster drops may post again), but
    // counted, so the loop's end can wait until it has reached the platform.
    struct Done {
        Dispatcher& state;
        ~Done()
        {
            std::lock_guard lock(state.mutex);
            if (--state.posting == 0)
                state.posted.notify_all();
        }
    } done { state };
    poster(std::move(task));
}

void end_ui_loop()
{
    auto& state = dispatcher();
    std::deque<UiTask> dropped;
    std::map<int, std::function<void()>> watchers;
    {
        std::unique_lock lock(state.mutex);
        if (state.loop_ended)
            return;
        state.loop_ended = true;
        state.posted.wait(lock, [&] { return state.posting == 0; });
        dropped.swap(state.pending);
        watchers = state.end_watchers;
    }
    dropped.clear();
    // What a hold kept back never runs now either. Both are the UI thread's.
    auto held = std::move(state.held);
    auto released = std::move(state.released);
    state.held.clear();
    state.released.clear();
    held.clear();
    released.clear();
    for (auto& [id, on_end] : watchers)
        on_end();
}

bool ui_loop_ended()
{
    auto& state = dispatcher();
    std::lock_guard lock(state.mutex);
    return state.loop_ended;
}

int watch_ui_loop_end(std::function<void()> on_end)
{
    auto& state = dispatcher();
    std::lock_guard lock(state.mutex);
    auto const id = ++state.next_watch;
    state.end_watchers.emplace(id, std::move(on_end));
    return id;
}

void unwatch_ui_loop_end(int watch)
{
    auto& state = dispatcher();
    std::lock_guard lock(state.mutex);
    state.end_watchers.erase(watch);
}

void set_ui_poster(UiPoster poster)
{
    auto& state = dispatcher();
    std::deque<UiTask> pending;
    {
        std::lock_guard lock(state.mutex);
        state.poster = poster;
        state.ui_thread = std::this_thread::get_id();
        state.has_ui_thread = true;
        state.loop_ended = false;
        if (poster)
            pending.swap(state.pending);
    }
    for (auto& task : pending)
        poster(std::move(task));
}

bool is_ui_thread()
{
    auto& state = dispatcher();
    std::lock_guard lock(state.mutex);
    return state.has_ui_thread && state.ui_thread == std::this_thread::get_id();
}

int drain_ui_queue()
{
    auto& state = dispatcher();
    int ran = 0;
    for (;;) {
        UiTask task;
        {
            std::lock_guard lock(state.mutex);
            if (state.pending.empty())
                return ran;
            task = std::move(state.pending.front());
            state.pending.pop_front();
        }
        run_ui_task(std::move(task));
        ++ran;
    }
}

void run_ui_task(UiTask task)
{
    auto& state = dispatcher();
    // Work released by a hold was posted before this task: it goes first. A
    // job among it may open a hold of its own; then what is left waits again.
    while (state.holds == 0 && !state.released.empty()) {
        auto earlier = std::move(state.released.front());
        state.released.pop_front();
        if (earlier)
            earlier();
    }
    if (state.holds > 0) {
        state.held.push_back(std::move(task));
        return;
    }
    if (task)
        task();
}

HoldUiWork::HoldUiWork() { ++dispatcher().holds; }

HoldUiWork::~HoldUiWork()
{
    auto& state = dispatcher();
    if (--state.holds > 0 || state.held.empty())
        return;
    // Not run here, inside the job that held them, but by the loop's next
    // turn, ahead of whatever was posted meanwhile. An empty task makes sure
    // there is a next turn.
    for (auto& task : state.held)
        state.released.push_back(std::move(task));
    state.held.clear();
    ui_dispatch([] {});
}

}
