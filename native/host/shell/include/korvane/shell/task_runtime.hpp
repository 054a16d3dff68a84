#pragma once

// The task runtime: a small pool of worker threads for slow work (update
// checks, blocking dialogs asked for by workers). Workers start on first use.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace korvane::shell {

class TaskRuntime {
public:
    explicit TaskRuntime(std::size_t worker_count = default_worker_count());
    // Finishes the queued tasks, then joins the workers.
    ~TaskRuntime();
    TaskRuntime(TaskRuntime const&) = delete;
    TaskRuntime& operator=(TaskRuntime const&) = delete;

    // Thread: any. Queues `task`; the returned future is its join handle and
    // may be dropped without waiting. An exception thrown by the task is kept
    // in the future and never escapes a worker.
    template<typename F>
    auto spawn(F task) -> std::future<std::invoke_result_t<F>>
    {
        using R = std::invoke_result_t<F>;
        auto packaged = std::make_shared<std::packaged_task<R()>>(std::move(task));
        auto future = packaged->get_future();
        enqueue([packaged] { (*packaged)(); });
        return future;
    }

    std::size_t worker_count() const { return m_worker_count; }
    bool started() const;

    static std::size_t default_worker_count();

private:
    void enqueue(std::function<void()> job);
    void start_locked();
    void work();

    std::size_t m_worker_count;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_workers;
    bool m_stopping { false };
};

// The process-wide runtime. It is never destroyed: a worker may sit in a
// network call when the process ends, and joining it would hold the exit.
TaskRuntime& task_runtime();

}
