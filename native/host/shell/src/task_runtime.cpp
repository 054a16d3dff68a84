/*
 * Runs queued jobs on a fixed pool of threads that starts with the first enqueue(). One mutex
 * guards the queue, the worker list and the stop flag; work() runs each job outside it, so jobs
 * may enqueue more.
 */
#include <korvane/shell/task_runtime.hpp>

#include <algorithm>

namespace korvane::shell {

TaskRuntime::TaskRuntime(std::size_t worker_count)
    : m_worker_count(std::max<std::size_t>(1, worker_count))
{
}

TaskRuntime::~TaskRuntime()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // The lock is released by now: waking workers need it before they can be joined.
    m_wake.notify_all();
    for (auto& worker : m_workers)
        worker.join();
}

std::size_t TaskRuntime::default_worker_count()
{
    // Update checks and dialogs are few; a small pool keeps threads cheap.
    auto cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores, 2, 4);
}

bool TaskRuntime::started() const
{
    std::lock_guard lock(m_mutex);
    return !m_workers.empty();
}

void TaskRuntime::enqueue(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_workers.empty())
            start_locked();
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void TaskRuntime::start_locked()
{
    m_workers.reserve(m_worker_count);
    for (std::size_t i = 0; i < m_worker_count; ++i)
        m_workers.emplace_back([this] { work(); });
}

void TaskRuntime::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Tests the queue, not m_stopping, so a stopping pool still finishes the jobs it has.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // packaged_task keeps the task's exception in its future.
        job();
    }
}

TaskRuntime& task_runtime()
{
    // Never deleted, so program exit does not wait to join workers.
    static auto* runtime = new TaskRuntime;
    return *runtime;
}

}
