// The update routine as the program runs it: what the start-up check logs,
// what the manual command answers, and when the program ends.

#include "test_signer.hpp"

#include <korvane/app/updates.hpp>
#include <korvane/commands/dispatcher.hpp>
#include <korvane/dialogs/testing/fake_dialogs.hpp>
#include <korvane/shell/log.hpp>
#include <korvane/shell/task_runtime.hpp>
#include <korvane/shell/testing/fake_platform.hpp>
#include <korvane/shell/ui_dispatch.hpp>
#include <korvane/single_instance/service.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <future>
#include <map>
#include <thread>

namespace korvane::app {
namespace {

using updater::testing::bytes_of;
using updater::testing::TestSigner;

constexpr char const* endpoint = "https://releases.test/latest.json";
constexpr char const* package_url = "https://releases.test/korvane-pos-2.6.0.sh";

class RouteTable final : public updater::HttpClient {
public:
    explicit RouteTable(std::map<std::string, updater::HttpResponse> routes) : m_routes(std::move(routes)) {}
    void get(std::string const& url, std::string_view, updater::DownloadProgress, updater::HttpDone done) override
    {
        auto found = m_routes.find(url);
        if (found == m_routes.end())
            return done(make_error("error sending request for url (" + url + "): Connection refused"));
        done(found->second);
    }

private:
    std::map<std::string, updater::HttpResponse> m_routes;
};

class CountingInstaller final : public updater::Installer {
public:
    explicit CountingInstaller(int& count) : m_count(count) {}
    Result<void> install(std::span<std::uint8_t const>) override
    {
        ++m_count;
        return {};
    }

private:
    int& m_count;
};

struct World {
    TestSigner signer;
    std::map<std::string, updater::HttpResponse> routes;
    std::optional<bool> answer; // nullopt: the prompt must not be shown
    int prompts { 0 };
    int installs { 0 };

    void serve(std::string const& version, long package_status = 200)
    {
        auto const package = bytes_of("#!/bin/sh\nexit 0\n");
        auto manifest = nlohmann::json { { "version", version },
            { "platforms", { { "windows-x86_64", { { "url", package_url }, { "signature", signer.signature_base64(package) } } } } } };
        routes[endpoint] = { 200, bytes_of(manifest.dump()) };
        routes[package_url] = { package_status, package_status == 200 ? package : std::vector<std::uint8_t> {} };
    }

    UpdateParts parts()
    {
        UpdateParts parts;
        parts.settings = [this]() -> Result<updater::UpdaterSettings> {
            return updater::UpdaterSettings { { endpoint }, signer.public_key_base64(), "2.5.3",
                { "windows", "x86_64", std::string("nsis") } };
        };
        parts.http = [this] { return std::make_shared<RouteTable>(routes); };
        parts.ask = [this](updater::Prompt const&, std::function<void(Result<bool>)> reply) {
            ++prompts;
            reply(answer.value_or(false));
        };
        parts.installer = [this] { return std::make_shared<CountingInstaller>(installs); };
        return parts;
    }
};

// Runs the manual command through the dispatcher and waits for its answer.
Result<Json> manual_check(World& world)
{
    auto parts = world.parts();
    auto handler = commands::make_invoke_handler(commands::CommandDependencies {
        {},
        commands::UpdateAccess {
            [parts](std::function<void(Result<bool>)> answer) { check_and_offer_update(parts, std::move(answer)); },
            [](std::function<void()> task) { std::thread(std::move(task)).detach(); },
        },
    });
    std::promise<Result<Json>> answer;
    Invocation invocation { "check_for_updates_manual", Json::object(),
        Responder([&](Result<Json> value) { answer.set_value(std::move(value)); }), "main", "main", "korvane://localhost/" };
    EXPECT_TRUE(handler(invocation));
    return answer.get_future().get();
}

TEST(ManualUpdateCheck, AnswersByOutcome)
{
    struct Case {
        char const* name;
        std::function<void(World&)> arrange;
        std::optional<Json> value;   // the answer, or
        std::string error;           // the rejection text
        int prompts;
    };
    Case const cases[] = {
        { "same version", [](World& w) { w.serve("2.5.3"); }, Json(false), "", 0 },
        { "server says no content", [](World& w) { w.routes[endpoint] = { 204, {} }; }, Json(false), "", 0 },
        { "newer, Later", [](World& w) { w.serve("2.6.0"); w.answer = false; }, Json(true), "", 1 },
        { "manifest 500", [](World& w) { w.routes[endpoint] = { 500, {} }; }, std::nullopt,
            "Could not fetch a valid release JSON from the remote", 0 },
        { "package 404 after Install now", [](World& w) { w.serve("2.6.0", 404); w.answer = true; }, std::nullopt,
            "`Download request failed with status: 404 Not Found`", 1 },
    };
    for (auto const& c : cases) {
        World world;
        c.arrange(world);
        auto answer = manual_check(world);
        if (c.value) {
            ASSERT_TRUE(answer) << c.name << ": " << answer.error();
            EXPECT_EQ(*answer, *c.value) << c.name;
        } else {
            ASSERT_FALSE(answer) << c.name;
            EXPECT_EQ(answer.error(), c.error) << c.name;
        }
        EXPECT_EQ(world.prompts, c.prompts) << c.name;
        EXPECT_EQ(world.installs, 0) << c.name;
    }
}

// The launcher that starts the installer ends the program (see the launcher's
// tests below); the routine itself never answers after a started installer.
TEST(UpdateRoutine, InstallNowStartsTheInstallerAndIsNeverAnswered)
{
    World world;
    world.serve("2.6.0");
    world.answer = true;
    bool answered = false;
    check_and_offer_update(world.parts(), [&](Result<bool>) { answered = true; });
    EXPECT_FALSE(answered);
    EXPECT_EQ(world.prompts, 1);
    EXPECT_EQ(world.installs, 1);
}

// The program's own ending once its installer runs: at once, with 0, from
// the thread that started the installer, not at the event loop's next turn.
TEST(UpdateRoutine, TheProgramEndsAtOnceWithZeroOnceTheInstallerRuns)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(end_for_installer(), ::testing::ExitedWithCode(0), "");
}

TEST(UpdaterService, RefusesAnEndpointThatIsNotHttpsAtStartUp)
{
    auto start = [](std::vector<std::string> endpoints) {
        auto state = std::make_shared<shell::testing::FakePlatformState>();
        shell::Builder builder;
        builder.service(make_updater_service([endpoints]() -> Result<updater::UpdaterSettings> {
            return updater::UpdaterSettings { endpoints, "a2V5", "2.5.3", updater::build_target() };
        }));
        return builder.build(shell::ShellContext {}, std::make_unique<shell::testing::FakePlatform>(state));
    };
    auto insecure = start({ "http://releases.test/latest.json" });
    ASSERT_FALSE(insecure);
    EXPECT_EQ(insecure.error(), "The configured updater endpoint must use a secure protocol like `https`.");
    // No endpoint at all only fails each check, not the start.
    EXPECT_TRUE(start({}));
    EXPECT_TRUE(start({ "https://releases.test/latest.json" }));
    // The compiled-in settings start.
    auto state = std::make_shared<shell::testing::FakePlatformState>();
    shell::Builder builder;
    builder.service(make_updater_service());
    EXPECT_TRUE(builder.build(shell::ShellContext {}, std::make_unique<shell::testing::FakePlatform>(state)));
}

class StartupCheckLog : public ::testing::Test {
protected:
    void TearDown() override
    {
        log::set_sink(nullptr);
        log::set_max_level(log::Level::Off);
    }
    std::vector<std::tuple<log::Level, std::string, std::string>> records;
    void capture(log::Level level)
    {
        log::set_max_level(level);
        log::set_sink([this](log::Record const& record) {
            records.emplace_back(record.level, std::string(record.target), std::string(record.message));
        });
    }
};

TEST_F(StartupCheckLog, FailureIsAWarningForAppLib)
{
    capture(log::Level::Warn);
    World world;
    world.routes[endpoint] = { 404, {} };
    startup_update_check(world.parts());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(std::get<0>(records[0]), log::Level::Warn);
    EXPECT_EQ(std::get<1>(records[0]), "app_lib");
    EXPECT_EQ(std::get<2>(records[0]), "updater: Could not fetch a valid release JSON from the remote");
}

TEST_F(StartupCheckLog, NothingLoggedForNoUpdateLaterOrWhenWarningsAreOff)
{
    capture(log::Level::Warn);
    World quiet;
    quiet.serve("2.5.3");
    startup_update_check(quiet.parts());
    World postponed;
    postponed.serve("2.6.0");
    postponed.answer = false;
    startup_update_check(postponed.parts());
    EXPECT_EQ(postponed.prompts, 1);
    EXPECT_TRUE(records.empty());

    // The program leaves the level at Off: a failure builds no record at all.
    capture(log::Level::Error);
    World failing;
    startup_update_check(failing.parts());
    EXPECT_TRUE(records.empty());
}

// A release server on loopback that accepts connections and never answers.
class SilentServer {
public:
    SilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(m_fd, 64) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] {
            while (!m_stopping) {
                pollfd ready { m_fd, POLLIN, 0 };
                if (::poll(&ready, 1, 20) <= 0)
                    continue;
                int const client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    continue;
                std::lock_guard lock(m_mutex);
                m_clients.push_back(client);
            }
        });
    }
    ~SilentServer()
    {
        m_stopping = true;
        m_acceptor.join();
        for (int client : m_clients)
            ::close(client);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SilentServer(SilentServer const&) = delete;
    SilentServer& operator=(SilentServer const&) = delete;
    int port() const { return m_port; }
    std::size_t connections() const
    {
        std::lock_guard lock(m_mutex);
        return m_clients.size();
    }

private:
    int m_fd { -1 };
    int m_port { 0 };
    std::atomic<bool> m_stopping { false };
    mutable std::mutex m_mutex;
    std::vector<int> m_clients;
    std::thread m_acceptor;
};

// Plays the UI thread until `done` or a time limit; true when `done` came.
template<typename Done>
bool pump_ui_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(3))
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (shell::drain_ui_queue() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Checks waiting on a server that never answers and a prompt the user leaves
// open hold no thread: more checks than the task runtime has workers, and the
// page's alert and a manual check are still answered at once.
TEST(UpdateRoutine, NoThreadWaitsOnASilentServerOrAnOpenPrompt)
{
    SilentServer silent;
    ASSERT_GT(silent.port(), 0);
    auto dialogs = std::make_shared<dialogs::testing::FakeDialogs>();
    auto state = std::make_shared<shell::testing::FakePlatformState>();
    shell::ShellContext context;
    context.identity = { "Korvane POS", "2.5.3", "com.korvane.pos" };
    context.windows.push_back(shell::WindowSettings {});
    shell::Builder builder;
    builder.service(dialogs::make_dialog_service(dialogs));
    auto shell = builder.build(context, std::make_unique<shell::testing::FakePlatform>(state));
    ASSERT_TRUE(shell) << shell.error();

    // The checks against the silent server keep their own state: they end
    // only after the test, when the server goes away.
    auto silent_answers = std::make_shared<std::atomic<int>>(0);
    UpdateParts silent_parts;
    silent_parts.settings = [port = silent.port()]() -> Result<updater::UpdaterSettings> {
        return updater::UpdaterSettings { { "https://127.0.0.1:" + std::to_string(port) + "/latest.json" }, "a2V5", "2.5.3",
            updater::build_target() };
    };
    silent_parts.http = [] { return updater::make_curl_client({ std::string(updater::user_agent), {} }); };
    silent_parts.installer = [] { return std::shared_ptr<updater::Installer>(); };

    auto world = std::make_shared<World>();
    world->serve("2.6.0");
    auto prompt_parts = world->parts();
    // The open prompt keeps its answer callback, which holds these parts: a
    // plain pointer keeps the dialogs out of that loop.
    prompt_parts.ask = [dialogs = dialogs.get()](updater::Prompt const& prompt, std::function<void(Result<bool>)> answer) {
        dialogs::MessageDialogRequest request;
        request.message = prompt.message;
        request.title = prompt.title;
        request.buttons = dialogs::ButtonSet::OkCancelCustom;
        request.accept_label = prompt.accept;
        request.cancel_label = prompt.cancel;
        dialogs::show_message_async(*dialogs, request, "Korvane POS", {}, std::move(answer));
    };
    auto quiet = std::make_shared<World>();
    quiet->routes[endpoint] = { 204, {} };
    auto quiet_parts = quiet->parts();

    std::vector<Result<Json>> alerts;
    std::optional<Result<Json>> manual;
    std::mutex mutex;
    state->on_loop = [&](shell::testing::FakePlatformState& platform) {
        auto& tasks = shell::task_runtime();
        auto const checks = tasks.worker_count() + 2;
        for (std::size_t i = 0; i < checks; ++i)
            (void)tasks.spawn([silent_parts, silent_answers] {
                check_and_offer_update(silent_parts, [silent_answers](Result<bool>) { ++*silent_answers; });
            });
        EXPECT_TRUE(pump_ui_until([&] { return silent.connections() == checks; })) << "the checks did not reach the server";
        (void)tasks.spawn([prompt_parts] { startup_update_check(prompt_parts); });
        EXPECT_TRUE(pump_ui_until([&] { return dialogs->shown().size() == 1; })) << "the prompt did not open";

        auto app = (*shell)->app();
        Invocation alert { "plugin:dialog|message", Json { { "message", "Copied to clipboard!" } },
            Responder([&](Result<Json> answer) {
                std::lock_guard lock(mutex);
                alerts.push_back(std::move(answer));
            }),
            "main", "main", "korvane://localhost/" };
        EXPECT_TRUE(dialogs::make_dialog_service(dialogs).on_command(app, "message", alert));
        EXPECT_TRUE(pump_ui_until([&] { return dialogs->shown().size() == 2; })) << "the alert did not appear";

        auto handler = commands::make_invoke_handler(commands::CommandDependencies {
            {},
            commands::UpdateAccess {
                [quiet_parts](std::function<void(Result<bool>)> answer) { check_and_offer_update(quiet_parts, std::move(answer)); },
                [](std::function<void()> task) { (void)shell::task_runtime().spawn(std::move(task)); },
            },
        });
        Invocation check { "check_for_updates_manual", Json::object(), Responder([&](Result<Json> answer) {
                              std::lock_guard lock(mutex);
                              manual.emplace(std::move(answer));
                          }),
            "main", "main", "korvane://localhost/" };
        EXPECT_TRUE(handler(check));
        EXPECT_TRUE(pump_ui_until([&] {
            std::lock_guard lock(mutex);
            return manual.has_value();
        })) << "the manual check did not answer";
        platform.close_window("main");
    };
    ASSERT_TRUE((*shell)->run());

    auto const shown = dialogs->shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, "Update available");
    EXPECT_EQ(shown[1].request.message, "Copied to clipboard!");
    ASSERT_TRUE(manual && *manual);
    EXPECT_EQ(manual->value(), Json(false));
    // The silent server has not answered any check: they are all still waiting.
    EXPECT_EQ(silent_answers->load(), 0);
    // The page's alert is answered once the user closes it.
    dialogs->answer(1, { dialogs::DialogAnswer::Kind::Ok, {} });
    std::lock_guard lock(mutex);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].value(), Json("Ok"));
}

// The installer starts the program again while this copy is ending: the lock
// is free while the installer starts, and taken back when it cannot start.
TEST(ProgramLauncher, GivesUpTheInstanceLockForTheInstallerAndTakesItBackWhenItCannotStart)
{
    namespace fs = std::filesystem;
    std::string folder = (fs::temp_directory_path() / "korvane-launcher-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    auto const* previous = std::getenv("XDG_RUNTIME_DIR");
    std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);

    auto state = std::make_shared<shell::testing::FakePlatformState>();
    shell::ShellContext context;
    context.identity = { "Korvane POS", "2.5.3", "com.korvane.pos" };
    shell::Builder builder;
    builder.service(single_instance::make_service([](shell::App&, std::vector<std::string> const&, std::string const&) {}));
    auto shell = builder.build(context, std::make_unique<shell::testing::FakePlatform>(state));
    ASSERT_TRUE(shell) << shell.error();

    // What a copy started now would become.
    auto next_copy = [] {
        auto lock = single_instance::make_instance_lock("com.korvane.pos");
        auto role = lock->acquire([](single_instance::LockMessage const&) {});
        lock->release();
        return role;
    };
    ASSERT_NE(next_copy(), single_instance::LockRole::Running);

    class Installer final : public updater::Launcher {
    public:
        Installer(std::function<single_instance::LockRole()> next_copy, bool starts)
            : m_next_copy(std::move(next_copy))
            , m_starts(starts)
        {
        }
        Result<void> start(std::string const&, std::vector<std::string> const&) override
        {
            role_while_starting = m_next_copy();
            if (m_starts)
                return {};
            return make_error(std::string("failed to start the installer: Permission denied (os error 13)"));
        }
        std::optional<single_instance::LockRole> role_while_starting;

    private:
        std::function<single_instance::LockRole()> m_next_copy;
        bool m_starts;
    };

    auto failing = std::make_shared<Installer>(next_copy, false);
    EXPECT_FALSE(program_launcher(failing, [] {})->start("/tmp/setup.sh", {}));
    EXPECT_EQ(failing->role_while_starting, single_instance::LockRole::Running);
    // This copy runs on, and holds the lock again.
    EXPECT_NE(next_copy(), single_instance::LockRole::Running);

    auto starting = std::make_shared<Installer>(next_copy, true);
    EXPECT_TRUE(program_launcher(starting, [] {})->start("/tmp/setup.sh", {}));
    EXPECT_EQ(starting->role_while_starting, single_instance::LockRole::Running);
    EXPECT_EQ(next_copy(), single_instance::LockRole::Running);

    // From a worker, as the routine starts it, while the UI thread is busy:
    // the installer starts only once the UI thread has given up the lock. The
    // UI thread's work is held back here until the worker has handed it over.
    single_instance::retake_running_role();
    ASSERT_NE(next_copy(), single_instance::LockRole::Running);
    auto late = std::make_shared<Installer>(next_copy, true);
    std::atomic<bool> returned { false };
    std::mutex held_mutex;
    std::vector<shell::UiTask> held;
    std::promise<void> handed_over;
    shell::set_ui_poster([&](shell::UiTask task) {
        std::lock_guard lock(held_mutex);
        held.push_back(std::move(task));
        if (held.size() == 1)
            handed_over.set_value();
    });
    std::thread worker([&] {
        EXPECT_TRUE(program_launcher(late, [] {})->start("/tmp/setup.sh", {}));
        returned = true;
    });
    EXPECT_EQ(handed_over.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the worker gave the UI thread nothing to do";
    // A launcher that did not wait for that work would be done in a moment.
    for (int i = 0; i < 50 && !returned.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(returned.load()) << "the launcher did not wait for the UI thread";
    EXPECT_FALSE(late->role_while_starting) << "the installer started while this copy still held the lock";
    shell::set_ui_poster(nullptr);
    {
        std::lock_guard lock(held_mutex);
        for (auto& task : held)
            shell::ui_dispatch(std::move(task));
        held.clear();
    }
    EXPECT_TRUE(pump_ui_until([&] { return returned.load(); }, std::chrono::seconds(10)));
    worker.join();
    EXPECT_EQ(late->role_while_starting, single_instance::LockRole::Running);

    state->on_loop = [](shell::testing::FakePlatformState& platform) { platform.quit = true; };
    (void)(*shell)->run();
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(folder);
}

// Giving up the lock, starting the installer and ending the program are one
// job on the UI thread: work posted there meanwhile (a receipt the cashier
// prints while the installer starts) does not start only to be cut off by
// the end, not even where starting the installer turns the loop; it never
// runs. When the installer cannot start, nothing ends and it runs after.
TEST(ProgramLauncher, NoUiWorkRunsBetweenGivingUpTheLockAndTheEnd)
{
    shell::set_ui_poster(nullptr);
    struct Installer final : updater::Launcher {
        bool starts { true };
        std::atomic<bool> receipt_printed { false };
        std::atomic<bool> started { false };
        Result<void> start(std::string const&, std::vector<std::string> const&) override
        {
            shell::ui_dispatch([this] { receipt_printed = true; });
            // A system call that turns the UI thread's loop while it starts
            // the installer (a worker has no loop to turn)...
            if (shell::is_ui_thread())
                (void)shell::drain_ui_queue();
            // ...and time for a free UI thread to take the receipt job.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            started = true;
            if (starts)
                return {};
            return make_error(std::string("failed to start the installer: Permission denied (os error 13)"));
        }
    };
    for (bool const starts : { true, false }) {
        SCOPED_TRACE(starts ? "the installer starts" : "the installer cannot start");
        auto installer = std::make_shared<Installer>();
        installer->starts = starts;
        std::atomic<int> ends { 0 };
        std::atomic<bool> receipt_printed_at_end { false };
        std::atomic<bool> ended_after_start { false };
        auto launcher = program_launcher(installer, [&] {
            ++ends;
            receipt_printed_at_end = installer->receipt_printed.load();
            ended_after_start = installer->started.load();
        });
        std::atomic<bool> returned { false };
        // From a worker, as the routine starts it.
        std::thread worker([&] {
            EXPECT_EQ(static_cast<bool>(launcher->start("/tmp/setup.sh", {})), starts);
            returned = true;
        });
        EXPECT_TRUE(pump_ui_until([&] { return returned.load(); }, std::chrono::seconds(10)));
        worker.join();
        EXPECT_EQ(ends.load(), starts ? 1 : 0);
        if (starts) {
            EXPECT_TRUE(ended_after_start);
            EXPECT_FALSE(receipt_printed_at_end) << "a UI job ran between giving up the lock and the end";
        }
        // What was posted meanwhile runs only now (in the program: never).
        EXPECT_TRUE(pump_ui_until([&] { return installer->receipt_printed.load(); }));
    }
}

}
}
