/*
 * Builds a shell on a fake platform, with the single-instance service inside it, and checks how
 * the service uses its lock under different lock roles. Harness::build hands the service a factory
 * for FakeLock, and every FakeLock writes into the LockLog it shares with the harness, so a test
 * can still read the calls after the service has dropped its lock. The lock is acquired during the
 * build, so a test sets the role first, then feeds messages through the stored handler, and calls
 * run() last.
 */
#include <korvane/shell/shell.hpp>
#include <korvane/shell/testing/fake_platform.hpp>
#include <korvane/single_instance/handover.hpp>
#include <korvane/single_instance/service.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvane::single_instance {
namespace {

using ::testing::ElementsAre;
using shell::testing::FakePlatform;
using shell::testing::FakePlatformState;

// An empty `handler` tells a test that no lock is there to receive: it is filled by acquire() and
// emptied when the FakeLock is destroyed.
struct LockLog {
    LockRole role { LockRole::Running };
    std::vector<std::string> calls;
    std::vector<LockMessage> sent;
    MessageHandler handler;
    std::string identifier;
};

class FakeLock final : public InstanceLock {
public:
    explicit FakeLock(std::shared_ptr<LockLog> log) : m_log(std::move(log)) {}
    FakeLock(FakeLock const&) = delete;
    FakeLock& operator=(FakeLock const&) = delete;
    // Like the real locks, no message arrives once the lock is gone.
    ~FakeLock() override { m_log->handler = nullptr; }
    // The handler is stored whatever the role is. A handler found empty after a build with the
    // Independent role therefore shows that the lock object was destroyed, not that it was never
    // given one.
    LockRole acquire(MessageHandler on_message) override
    {
        m_log->calls.push_back("acquire");
        m_log->handler = std::move(on_message);
        return m_log->role;
    }
    // Records the message and then fails, so the new-copy test checks the encoded data and the
    // failure path in one run.
    Result<void> send(LockMessage const& message) override
    {
        m_log->calls.push_back("send");
        m_log->sent.push_back(message);
        return make_error("the running copy went away");
    }
    // Leaves the handler alone: release() and the end of the object show up separately, one in
    // `calls`, the other as an empty handler.
    void release() override { m_log->calls.push_back("release"); }

private:
    std::shared_ptr<LockLog> m_log;
};

struct Received {
    std::vector<std::string> arguments;
    std::string working_directory;
};

struct Harness {
    std::shared_ptr<LockLog> lock = std::make_shared<LockLog>();
    std::shared_ptr<FakePlatformState> platform = std::make_shared<FakePlatformState>();
    std::vector<Received> received;

    Result<std::unique_ptr<shell::Shell>> build()
    {
        ServiceParts parts;
        // The log is captured as a shared pointer by value, so a lock made later by the same
        // factory, as when the running role is retaken, goes on writing into the same record.
        parts.make_lock = [log = lock](std::string const& identifier) {
            log->identifier = identifier;
            return std::make_unique<FakeLock>(log);
        };
        parts.working_directory = [] { return std::string("/home/till"); };
        parts.arguments = [] { return std::vector<std::string> { "korvane-pos", "--kiosk" }; };
        shell::ShellContext context;
        context.identity = { "Korvane POS", "2.5.3", "com.korvane.pos" };
        context.windows.push_back(shell::WindowSettings {});
        shell::Builder builder;
        // The callback keeps a pointer to this harness, so the harness must outlive the shell. The
        // tests declare it first, which destroys it last.
        builder.service(make_service(
            [this](shell::App&, std::vector<std::string> const& arguments, std::string const& directory) {
                received.push_back({ arguments, directory });
            },
            parts));
        return builder.build(context, std::make_unique<FakePlatform>(platform));
    }
};

TEST(SingleInstanceService, ANewCopyHandsOverAndEndsWithZeroBeforeAnyWindow)
{
    Harness harness;
    harness.lock->role = LockRole::NewCopy;
    auto shell = harness.build();
    ASSERT_TRUE(shell);
    auto code = shell.value()->run();
    ASSERT_TRUE(code);
    EXPECT_EQ(code.value(), 0);
    EXPECT_EQ(harness.lock->identifier, "com.korvane.pos");
    // A failed send changes nothing: the copy still cleans up and ends.
    EXPECT_THAT(harness.lock->calls, ElementsAre("acquire", "send", "release"));
    ASSERT_EQ(harness.lock->sent.size(), 1u);
    EXPECT_EQ(harness.lock->sent[0].tag, 1542u);
    EXPECT_EQ(harness.lock->sent[0].data, encode_handover("/home/till", { "korvane-pos", "--kiosk" }));
    EXPECT_TRUE(harness.platform->windows.empty());
    EXPECT_THAT(harness.platform->calls, ::testing::Not(::testing::Contains("run_loop")));
}

TEST(SingleInstanceService, TheRunningCopyPassesHandOversToTheCallbackAndReleasesAtExit)
{
    Harness harness;
    auto shell = harness.build();
    ASSERT_TRUE(shell);
    ASSERT_TRUE(harness.lock->handler);
    // An argument holding "|" does not survive as one: { "pos", "a|b" } arrives as "pos", "a",
    // "b". The next message differs in its tag, 1543 instead of 1542, and must not reach the
    // callback, so one entry is received and not two.
    harness.lock->handler(LockMessage { 1542, encode_handover("/srv", { "pos", "a|b" }) });
    harness.lock->handler(LockMessage { 1543, encode_handover("/elsewhere", { "pos" }) });
    EXPECT_EQ(harness.lock->calls, std::vector<std::string> { "acquire" });
    ASSERT_EQ(harness.received.size(), 1u);
    EXPECT_EQ(harness.received[0].working_directory, "/srv");
    EXPECT_THAT(harness.received[0].arguments, ElementsAre("pos", "a", "b"));

    // Closing the context's single window from within the loop is what lets run() come back.
    harness.platform->on_loop = [](FakePlatformState& state) { state.close_window("main"); };
    auto code = shell.value()->run();
    ASSERT_TRUE(code);
    EXPECT_EQ(code.value(), 0);
    EXPECT_THAT(harness.lock->calls, ElementsAre("acquire", "release"));
    EXPECT_FALSE(harness.lock->handler);
}

TEST(SingleInstanceService, AnIndependentCopyRunsOnWithoutHandOversAndReleasesNothing)
{
    Harness harness;
    harness.lock->role = LockRole::Independent;
    auto shell = harness.build();
    ASSERT_TRUE(shell);
    // The lock, and with it any way to reach this copy, is gone.
    EXPECT_FALSE(harness.lock->handler);

    harness.platform->on_loop = [](FakePlatformState& state) { state.close_window("main"); };
    ASSERT_TRUE(shell.value()->run());
    EXPECT_THAT(harness.platform->calls, ::testing::Contains("create_window main"));
    // The lock is destroyed without a release() call, so "acquire" stays the sole entry even after
    // the exit.
    EXPECT_THAT(harness.lock->calls, ElementsAre("acquire"));
}

TEST(SingleInstanceService, TheRunningRoleIsGivenUpForAnInstallerAndTakenBackWhenItDidNotStart)
{
    Harness harness;
    auto shell = harness.build();
    ASSERT_TRUE(shell);
    // This function takes no argument, so it finds the service built above through state kept
    // outside the shell. Its result tells whether there was a running role to give up.
    EXPECT_TRUE(release_running_role());
    EXPECT_THAT(harness.lock->calls, ElementsAre("acquire", "release"));
    EXPECT_FALSE(harness.lock->handler);
    // Released once: nothing more to give up.
    EXPECT_FALSE(release_running_role());

    retake_running_role();
    EXPECT_THAT(harness.lock->calls, ElementsAre("acquire", "release", "acquire"));
    ASSERT_TRUE(harness.lock->handler);
    // The message reaches the callback given at build time, so retaking the role needs no new
    // registration.
    harness.lock->handler(LockMessage { 1542, encode_handover("/srv", { "pos" }) });
    EXPECT_EQ(harness.received.size(), 1u);

    // The exit releases the retaken lock.
    harness.platform->on_loop = [](FakePlatformState& state) { state.close_window("main"); };
    ASSERT_TRUE(shell.value()->run());
    EXPECT_THAT(harness.lock->calls, ElementsAre("acquire", "release", "acquire", "release"));
}

}
}
