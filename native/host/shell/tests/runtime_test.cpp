#include <korvane/shell/log.hpp>
#include <korvane/shell/task_runtime.hpp>
#include <korvane/shell/ui_dispatch.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace korvane;
using namespace korvane::shell;

namespace {

TEST(TaskRuntime, StartsOnFirstUseAndRunsTasksOffTheCallingThread)
{
    TaskRuntime runtime(2);
    EXPECT_FALSE(runtime.started());
    auto caller = std::this_thread::get_id();
    auto where = runtime.spawn([] { return std::this_thread::get_id(); });
    EXPECT_TRUE(runtime.started());
    EXPECT_NE(where.get(), caller);

    auto failing = runtime.spawn([]() -> int { throw std::runtime_error("network down"); });
    EXPECT_THROW(failing.get(), std::runtime_error);
}

TEST(TaskRuntime, ADroppedJoinHandleNeitherWaitsNorCancels)
{
    TaskRuntime runtime(1);
    std::atomic<bool> release { false };
    std::atomic<bool> done { false };
    auto started = std::chrono::steady_clock::now();
    (void)runtime.spawn([&] {
        while (!release)
            std::this_thread::yield();
        done = true;
    });
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    release = true;
    runtime.spawn([] {}).get(); // one worker: runs after the first task
    EXPECT_TRUE(done);
}

TEST(UiDispatch, WorkFromAWorkerRunsOnTheUiThreadLater)
{
    set_ui_poster(nullptr); // this thread plays the UI thread
    std::thread::id ran_on;
    std::thread([&] { ui_dispatch([&] { ran_on = std::this_thread::get_id(); }); }).join();
    EXPECT_EQ(ran_on, std::thread::id {});
    EXPECT_EQ(drain_ui_queue(), 1);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_TRUE(is_ui_thread());
}

// Work the loop reaches while a hold lives (a nested loop inside a held job)
// waits, and runs in its order once the last hold has gone.
TEST(UiDispatch, HeldWorkWaitsForTheHoldsEndAndKeepsItsOrder)
{
    set_ui_poster(nullptr);
    std::vector<int> ran;
    {
        HoldUiWork outer;
        {
            HoldUiWork inner;
            ui_dispatch([&] { ran.push_back(1); });
            ui_dispatch([&] { ran.push_back(2); });
            (void)drain_ui_queue();
        }
        (void)drain_ui_queue();
        EXPECT_TRUE(ran.empty());
    }
    (void)drain_ui_queue();
    EXPECT_EQ(ran, (std::vector<int> { 1, 2 }));
}

// What a hold kept back was posted before what the loop has queued behind
// it, and runs first.
TEST(UiDispatch, HeldWorkRunsBeforeWorkPostedAfterIt)
{
    set_ui_poster(nullptr);
    std::vector<char> ran;
    {
        HoldUiWork hold;
        ui_dispatch([&] { ran.push_back('A'); });
        (void)drain_ui_queue();
        ui_dispatch([&] { ran.push_back('B'); });
    }
    (void)drain_ui_queue();
    EXPECT_EQ(ran, (std::vector<char> { 'A', 'B' }));
}

// Once the loop has ended, work queued, held or posted later is dropped, so
// whoever waits for it learns that at once; those watching are told once.
TEST(UiDispatch, AnEndedLoopDropsItsWorkAndTellsItsWatchers)
{
    set_ui_poster(nullptr);
    int told = 0;
    auto const watch = watch_ui_loop_end([&] { ++told; });
    auto work = std::make_shared<int>(0);
    ui_dispatch([work] {});
    {
        HoldUiWork hold;
        ui_dispatch([work] {});
        (void)drain_ui_queue();
        ui_dispatch([work] {});
        EXPECT_EQ(work.use_count(), 4);
        EXPECT_FALSE(ui_loop_ended());
        end_ui_loop();
        end_ui_loop();
    }
    EXPECT_TRUE(ui_loop_ended());
    EXPECT_EQ(told, 1);
    EXPECT_EQ(work.use_count(), 1);
    ui_dispatch([work] {});
    EXPECT_EQ(work.use_count(), 1);
    EXPECT_EQ(drain_ui_queue(), 0);
    unwatch_ui_loop_end(watch);
    set_ui_poster(nullptr); // a new loop
    EXPECT_FALSE(ui_loop_ended());
    end_ui_loop();
    EXPECT_EQ(told, 1);
    set_ui_poster(nullptr);
}

TEST(Log, NothingIsBuiltOrWrittenWithoutASinkAndLevel)
{
    std::vector<std::string> written;
    int built = 0;
    auto make = [&] {
        ++built;
        return std::string("updater: offline");
    };

    log::write_lazy(log::Level::Warn, "app_lib", make);
    log::set_sink([&](log::Record const& record) {
        written.push_back(std::string(record.target) + " " + std::string(record.message));
    });
    log::write_lazy(log::Level::Warn, "app_lib", make); // level still Off
    EXPECT_EQ(built, 0);

    log::set_max_level(log::Level::Warn);
    log::write_lazy(log::Level::Warn, "app_lib", make);
    log::write_lazy(log::Level::Info, "app_lib", make);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(written, std::vector<std::string> { "app_lib updater: offline" });

    log::set_max_level(log::Level::Off);
    log::set_sink(nullptr);
}

TEST(Log, ReadsTheLevelNames)
{
    EXPECT_EQ(log::parse_level("warn"), log::Level::Warn);
    EXPECT_EQ(log::parse_level("WARNING"), log::Level::Warn);
    EXPECT_EQ(log::parse_level("Debug"), log::Level::Debug);
    EXPECT_EQ(log::parse_level("off"), log::Level::Off);
    EXPECT_EQ(log::parse_level("trace"), log::Level::Trace);
    EXPECT_EQ(log::parse_level("verbose"), std::nullopt);
    EXPECT_EQ(log::parse_level(""), std::nullopt);
}

}
