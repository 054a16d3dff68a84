#include <korvane/shell/ui_dispatch.hpp>

#include <deque>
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
    // UI thread only.
    int holds { 0 };
    std::deque<UiTask> held;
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
        if (!state.poster) {
            state.pending.push_back(std::move(task));
            return;
        }
        poster = state.poster;
    }
    poster(std::move(task));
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
    if (--state.holds > 0)
        return;
    auto held = std::move(state.held);
    state.held.clear();
    for (auto& task : held)
        ui_dispatch(std::move(task));
}

}
