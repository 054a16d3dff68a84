/*
 * Tests what a dialog request turns into and how its answer gets back, with FakeDialogs standing
 * for the screen so that no window opens. The first tests check plain functions over requests,
 * answers and JSON arguments. The later ones have threads: the test's own thread plays the UI
 * thread and runs posted work through pump_ui_until, while a worker blocks on a question or a page
 * command waits for its responder. A dialog appears in the fake only once its posted work has run,
 * so these tests pump before they look at it or answer it.
 */
#include <korvane/dialogs/testing/fake_dialogs.hpp>
#include <korvane/dialogs/testing/update_prompt.hpp>
#include <korvane/shell/task_runtime.hpp>
#include <korvane/shell/testing/fake_platform.hpp>
#include <korvane/shell/ui_dispatch.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace korvane::dialogs {
namespace {

using Kind = DialogAnswer::Kind;
using testing::FakeDialogs;

using testing::update_prompt;

// The same three requests go through the caption, the button list and the answer check, because
// accepting depends on the request and the answer together. A request without a title takes the
// application name as its caption; the prompt's own title wins over it.
TEST(DialogRequests, ButtonsCaptionsAndAnswers)
{
    auto const alert = alert_request("Copied to clipboard!", "main");
    auto const confirm = confirm_request("Re-pair this station?\n\nIt stops working until paired.", "main");
    auto const prompt = update_prompt();

    EXPECT_EQ(dialog_caption(alert, "Korvane POS"), "Korvane POS");
    EXPECT_EQ(dialog_caption(prompt, "Korvane POS"), "Update available");
    EXPECT_EQ(confirm.message, "Re-pair this station?\n\nIt stops working until paired.");
    EXPECT_EQ(alert.kind, MessageKind::Info);

    // The size is asserted, not merely expected, because the next lines index into the list.
    // Position 0 is the accepting button and position 1 the cancelling one, an order that callers
    // indexing the list rely on.
    ASSERT_EQ(dialog_buttons(alert).size(), 1u);
    EXPECT_EQ(dialog_buttons(alert)[0].answer.kind, Kind::Ok);
    ASSERT_EQ(dialog_buttons(confirm).size(), 2u);
    EXPECT_EQ(dialog_buttons(confirm)[1].answer.kind, Kind::Cancel);
    auto const custom = dialog_buttons(prompt);
    ASSERT_EQ(custom.size(), 2u);
    EXPECT_EQ(custom[0].label, "Install now");
    EXPECT_EQ(custom[1].label, "Later");

    struct Case {
        MessageDialogRequest const* request;
        DialogAnswer answer;
        bool accepted;
        char const* text;
    };
    // Closed is never accepted, even for the alert, whose only button is Ok, and its text for the
    // page is "Cancel". For the prompt, the label decides: Custom with "Install now" gives true
    // and "Ok", while Custom with "Later" gives false and "Cancel".
    Case const cases[] = {
        { &alert, { Kind::Ok, {} }, true, "Ok" },
        { &alert, { Kind::Closed, {} }, false, "Cancel" },
        { &confirm, { Kind::Ok, {} }, true, "Ok" },
        { &confirm, { Kind::Cancel, {} }, false, "Cancel" },
        { &confirm, { Kind::Closed, {} }, false, "Cancel" },
        { &prompt, { Kind::Custom, "Install now" }, true, "Ok" },
        { &prompt, { Kind::Custom, "Later" }, false, "Cancel" },
        { &prompt, { Kind::Closed, {} }, false, "Cancel" },
        // A custom answer only counts for the set that has custom buttons.
        { &confirm, { Kind::Custom, "" }, false, "Cancel" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(is_accepted(*c.request, c.answer), c.accepted) << c.answer.button_text;
        EXPECT_EQ(message_answer_text(*c.request, c.answer), c.text);
    }
}

TEST(DialogRequests, MessageCommandArguments)
{
    // The unknown key `extra` must not make the command fail. What the arguments leave out gets a
    // default: no title and the single Ok button. The owner is the window passed in beside the
    // JSON.
    auto plain = read_message_arguments(Json { { "message", "Copied to clipboard!" }, { "extra", 1 } }, "main");
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(plain->message, "Copied to clipboard!");
    EXPECT_FALSE(plain->title);
    EXPECT_EQ(plain->buttons, ButtonSet::Ok);
    EXPECT_EQ(plain->owner_window, "main");

    auto titled = read_message_arguments(Json { { "message", "x" }, { "title", "Printer" }, { "kind", "warning" } }, "main");
    ASSERT_TRUE(titled);
    EXPECT_EQ(titled->title, "Printer");
    EXPECT_EQ(titled->kind, MessageKind::Warning);

    // These texts are compared whole, so rewording an error breaks the test. A missing key and a
    // value of the wrong type have different messages, and the second quotes the value it got,
    // here `3`.
    EXPECT_EQ(read_message_arguments(Json::object(), "main").error(),
        "invalid args `message` for command `message`: command message missing required key message");
    EXPECT_EQ(read_message_arguments(Json { { "message", 3 } }, "main").error(),
        "invalid args `message` for command `message`: invalid type: integer `3`, expected a string");
    // A kind that is not known is refused instead of falling back to Info.
    EXPECT_FALSE(read_message_arguments(Json { { "message", "x" }, { "kind", "question" } }, "main"));
}

// Plays the UI thread: runs posted work until `done` or a time limit.
template<typename Done>
void pump_ui_until(Done done)
{
    // Running out of time is not reported from here: the function simply returns after ten
    // seconds. Callers therefore check the state they waited for afterwards.
    auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < limit) {
        // Sleeps only when the queue had nothing to run, so that a chain of tasks posting further
        // tasks is worked off without a pause between them.
        if (shell::drain_ui_queue() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The poster is global state. Resetting it before each test keeps one left behind by a test that
// stopped at a failed assertion from reaching the next test of this fixture.
class BlockingDialog : public ::testing::Test {
protected:
    // This thread is the UI thread; posted work waits for pump_ui_until.
    void SetUp() override { shell::set_ui_poster(nullptr); }
};

TEST_F(BlockingDialog, WorkerWaitsUntilTheUiThreadHasTheAnswer)
{
    struct Case {
        DialogAnswer answer;
        bool expected;
    };
    for (auto const& c : { Case { { Kind::Custom, "Install now" }, true }, Case { { Kind::Custom, "Later" }, false },
             Case { { Kind::Closed, {} }, false } }) {
        FakeDialogs dialogs;
        // The question is asked from another thread, since this one has to stay free to run the
        // posted work. `dialogs` is declared first on purpose: the future of std::async waits for
        // its worker when destroyed, so the worker is done before the fake goes away.
        auto asked = std::async(std::launch::async, [&] { return show_message_blocking(dialogs, update_prompt(), "Korvane POS"); });
        pump_ui_until([&] { return !dialogs.shown().empty(); });
        ASSERT_EQ(dialogs.shown().size(), 1u);
        // Still waiting: the user has not answered.
        EXPECT_EQ(asked.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
        auto const shown = dialogs.shown()[0];
        EXPECT_EQ(shown.caption, "Update available");
        EXPECT_EQ(shown.owner, "");
        dialogs.answer(0, c.answer);
        // Nothing pumps the UI queue between the answer and this wait. The callback run by
        // answer() must therefore release the worker by itself; if it posted another task first,
        // this line would block for ever.
        auto result = asked.get();
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, c.expected) << c.answer.button_text;
    }
}

// Called on the thread that would have to run the posted work, a blocking wait could never end.
// The call must come back with an error, and before any dialog is shown.
TEST_F(BlockingDialog, RefusedOnTheUiThreadInsteadOfHanging)
{
    FakeDialogs dialogs;
    auto result = show_message_blocking(dialogs, update_prompt(), "Korvane POS");
    ASSERT_FALSE(result);
    EXPECT_TRUE(dialogs.shown().empty());
}

// A worker waits for a dialog whose work the UI thread's poster drops, at
// once or with the queue it was kept in when the loop goes: it is told so
// instead of waiting for ever, and no dialog is shown.
TEST_F(BlockingDialog, DroppedByThePosterTheWorkerGetsAnError)
{
    struct Case {
        char const* name;
        bool queued_then_dropped;
    };
    for (auto const& c : { Case { "dropped at once", false }, Case { "queued, then the queue goes", true } }) {
        SCOPED_TRACE(c.name);
        // The queue, the counter and the mutex are shared because the poster keeps its own
        // references to them, and the detached worker may still call it after this round of the
        // loop has been left.
        auto queue = std::make_shared<std::deque<shell::UiTask>>();
        auto posted = std::make_shared<std::atomic<int>>(0);
        auto mutex = std::make_shared<std::mutex>();
        // Counted once the task is where the test drops it from.
        shell::set_ui_poster([queue, posted, mutex, keep = c.queued_then_dropped](shell::UiTask task) {
            // Returning without storing the task destroys it, which is the drop under test. The
            // counter goes up in both branches, but only the queued case waits for it.
            if (!keep) {
                ++*posted;
                return;
            }
            std::lock_guard lock(*mutex);
            queue->push_back(std::move(task));
            ++*posted;
        });
        // Shared with the worker, as is the promise below: if the wait further down times out, the
        // test returns while the detached thread still uses both.
        auto dialogs = std::make_shared<FakeDialogs>();
        auto answer = std::make_shared<std::promise<Result<bool>>>();
        auto result = answer->get_future();
        // Detached: a worker that hangs must not hang the test program too.
        std::thread([answer, dialogs] { answer->set_value(show_message_blocking(*dialogs, update_prompt(), "Korvane POS")); }).detach();
        if (c.queued_then_dropped) {
            // A loop of its own instead of pump_ui_until: the tasks go to the poster set above,
            // and draining the UI queue is no part of this case. It waits only until the task sits
            // in `queue`.
            auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (*posted == 0 && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
            // Declared outside the inner block, so the tasks are destroyed after the mutex is
            // released. Their destruction is what wakes the worker, and nothing it sets off then
            // runs under the lock.
            std::deque<shell::UiTask> dropped;
            {
                std::lock_guard lock(*mutex);
                dropped.swap(*queue);
            }
        }
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        auto const value = result.get();
        ASSERT_FALSE(value);
        EXPECT_NE(value.error().find("event loop has ended"), std::string::npos) << value.error();
        EXPECT_TRUE(dialogs->shown().empty());
        shell::set_ui_poster(nullptr);
    }
}

TEST(DialogService, MessageCommandAnswersAfterTheDialogClosesAndConfirmHookIsAttached)
{
    auto dialogs = std::make_shared<FakeDialogs>();
    auto state = std::make_shared<shell::testing::FakePlatformState>();
    shell::ShellContext context;
    context.identity = { "Korvane POS", "2.5.3", "com.korvane.pos" };
    context.windows.push_back(shell::WindowSettings {});
    shell::Builder builder;
    builder.service(make_dialog_service(dialogs));
    auto shell = builder.build(context, std::make_unique<shell::testing::FakePlatform>(state));
    ASSERT_TRUE(shell) << shell.error();

    std::vector<Result<Json>> answers;
    std::mutex mutex;
    auto answered = [&] {
        std::lock_guard lock(mutex);
        return answers.size();
    };
    // The handler is taken from a second service over the same fake, so the test can call it
    // directly while the shell runs the service it was built with. Dialogs from either land in the
    // same list.
    auto command = make_dialog_service(dialogs).on_command;
    state->on_loop = [&](shell::testing::FakePlatformState& platform) {
        auto app = (*shell)->app();
        auto call = [&](Json args) {
            Invocation invocation { "plugin:dialog|message", std::move(args), Responder([&](Result<Json> answer) {
                                       std::lock_guard lock(mutex);
                                       answers.push_back(std::move(answer));
                                   }),
                "main", "main", "korvane://localhost/" };
            // True means that the command was recognised, not that it succeeded. The call with
            // empty arguments returns true as well and gets its error through the responder.
            EXPECT_TRUE(command(app, "message", invocation));
        };
        call(Json { { "message", "Copied to clipboard!" } });
        pump_ui_until([&] { return dialogs->shown().size() == 1; });
        EXPECT_EQ(answered(), 0u);
        dialogs->answer(0, { Kind::Ok, {} });
        pump_ui_until([&] { return answered() == 1; });

        call(Json { { "message", "Closed?" } });
        pump_ui_until([&] { return dialogs->shown().size() == 2; });
        dialogs->answer(1, { Kind::Closed, {} });
        pump_ui_until([&] { return answered() == 2; });

        call(Json::object());
        pump_ui_until([&] { return answered() == 3; });
        platform.close_window("main");
    };
    auto exit_code = (*shell)->run();
    ASSERT_TRUE(exit_code);

    EXPECT_EQ(dialogs->attached_windows, std::vector<std::string> { "main" });
    auto const shown = dialogs->shown();
    // Three calls but two dialogs: the one without a message fails while its arguments are read
    // and never reaches the screen.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, "Korvane POS");
    EXPECT_EQ(shown[0].owner, "main");
    EXPECT_EQ(shown[0].request.message, "Copied to clipboard!");
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].value(), Json("Ok"));
    EXPECT_EQ(answers[1].value(), Json("Cancel"));
    ASSERT_FALSE(answers[2]);
    EXPECT_NE(answers[2].error().find("missing required key message"), std::string::npos);

    // Every page gets the script that routes alert through the service.
    auto const& scripts = (*shell)->page_scripts();
    EXPECT_NE(std::find(scripts.begin(), scripts.end(), std::string(dialog_page_script())), scripts.end());
}

// The page's alert is put up and answered with every worker of the task
// runtime busy: no thread waits for the user.
TEST(DialogService, MessageCommandNeedsNoWorker)
{
    auto dialogs = std::make_shared<FakeDialogs>();
    auto state = std::make_shared<shell::testing::FakePlatformState>();
    shell::ShellContext context;
    context.identity = { "Korvane POS", "2.5.3", "com.korvane.pos" };
    context.windows.push_back(shell::WindowSettings {});
    shell::Builder builder;
    builder.service(make_dialog_service(dialogs));
    auto shell = builder.build(context, std::make_unique<shell::testing::FakePlatform>(state));
    ASSERT_TRUE(shell) << shell.error();

    std::promise<void> release;
    auto released = release.get_future().share();
    auto& tasks = shell::task_runtime();
    std::vector<std::future<void>> busy;
    // One blocked task for each worker: with four workers, four tasks wait on the same shared
    // future. Any step of the command that needed a worker would then stay in the queue, and the
    // pumps below would run out of time.
    for (std::size_t i = 0; i < tasks.worker_count(); ++i)
        busy.push_back(tasks.spawn([released] { released.wait(); }));

    std::mutex mutex;
    std::optional<Result<Json>> answer;
    state->on_loop = [&](shell::testing::FakePlatformState& platform) {
        auto app = (*shell)->app();
        Invocation invocation { "plugin:dialog|message", Json { { "message", "Copied to clipboard!" } },
            Responder([&](Result<Json> value) {
                std::lock_guard lock(mutex);
                answer.emplace(std::move(value));
            }),
            "main", "main", "korvane://localhost/" };
        EXPECT_TRUE(make_dialog_service(dialogs).on_command(app, "message", invocation));
        pump_ui_until([&] { return dialogs->shown().size() == 1; });
        // If the pump timed out there is no entry 0 and answer() would throw from at(). Skipping
        // it lets the test go on to the size check at the end, which reports the failure.
        if (dialogs->shown().size() == 1)
            dialogs->answer(0, { Kind::Ok, {} });
        pump_ui_until([&] {
            std::lock_guard lock(mutex);
            return answer.has_value();
        });
        platform.close_window("main");
    };
    ASSERT_TRUE((*shell)->run());
    // Released only after run() has returned, so the workers were held for the whole exchange.
    // Waiting for the tasks then leaves the runtime, which other tests may share, free again.
    release.set_value();
    for (auto& task : busy)
        task.wait();

    ASSERT_EQ(dialogs->shown().size(), 1u);
    std::lock_guard lock(mutex);
    // Two checks in one: that an answer arrived at all, and that it is a value and not an error.
    // Only then may value() be read.
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(answer->value(), Json("Ok"));
}

}
}
