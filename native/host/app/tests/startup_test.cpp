/*
 * Drives the application start-up against a fake platform whose shared state the tests arrange
 * beforehand and inspect afterwards. Some tests hand a set of replaceable parts to app::start and
 * check the exit code and diagnostics; others build a shell directly and act from the platform's
 * on_loop hook, which stands in for events arriving while the program runs. The hook closes the
 * main window as its last step, which lets the run end. The remaining tests check the derived
 * shell context, the service order, the context thread and the access rule without entering a
 * loop.
 */
#include <korvane/app/app.hpp>
#include <korvane/shell/testing/fake_platform.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>

using namespace korvane;
using korvane::shell::testing::FakePlatform;
using korvane::shell::testing::FakePlatformState;
using ::testing::ElementsAre;

namespace {

// Supplies the one configuration that the tests share, so the sizes, title and identifier expected
// further down must change together with the values here.
config::AppContext main_window_context()
{
    config::AppContext context;
    context.config.identity.product_name = "Korvane POS";
    context.config.identity.version = "2.5.3";
    context.config.identity.identifier = "com.korvane.pos";
    config::WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Korvane POS";
    main.width = 1280;
    main.height = 800;
    main.min_width = 1024;
    main.min_height = 640;
    context.config.windows.push_back(main);
    return context;
}

// Keeps the platform state outside the platform object, so a test can still read the recorded
// windows and URLs after app::start has returned. The setup closure stores a pointer to this
// object, which must therefore stay in place and outlive the parts it hands out.
struct Startup {
    std::shared_ptr<FakePlatformState> platform = std::make_shared<FakePlatformState>();
    int setup_calls = 0;
    bool main_existed_at_setup = false;

    app::StartupParts parts()
    {
        app::StartupParts parts;
        parts.build_context = [] { return Result<config::AppContext>(main_window_context()); };
        // Shares the state by pointer: a test may set on_loop or an error after parts() has
        // returned, and the platform created later still sees it.
        parts.make_platform = [state = platform] { return std::make_unique<FakePlatform>(state); };
        parts.setup = [this](shell::App& app) -> Result<void> {
            ++setup_calls;
            // Looks the window up during setup, because a check after the run could not tell
            // whether main existed before setup was called.
            main_existed_at_setup = app.window("main") != nullptr;
            return {};
        };
        parts.dispatcher = [](Invocation&) { return false; };
        return parts;
    }
};

TEST(Startup, ClosingTheMainWindowEndsWithZeroAfterOneSetup)
{
    Startup startup;
    startup.platform->on_loop = [](FakePlatformState& state) { state.close_window("main"); };
    auto outcome = app::start(startup.parts());
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_TRUE(outcome.diagnostics.empty());
    EXPECT_EQ(startup.setup_calls, 1);
    EXPECT_TRUE(startup.main_existed_at_setup);
    EXPECT_EQ(startup.platform->start_urls, std::vector<std::string> { "korvane://localhost/index.html" });
}

// Each case spoils one part or one platform step of an otherwise working start-up, then expects
// code 101 and exactly its own lines. Setup must stay uncalled in all four, including the window
// failure, since windows are created before setup runs.
TEST(Startup, EveryFailurePathEndsWith101AndItsText)
{
    struct Case {
        std::string name;
        std::function<void(Startup&, app::StartupParts&)> arrange;
        std::vector<std::string> diagnostics;
    };
    // A stack of 1 byte is below the minimum that pthreads accepts, so the thread is refused with
    // EINVAL, which is 22 on Linux. The expected text still says 8MiB: it does not follow the size
    // requested.
    std::vector<Case> cases {
        { "context thread cannot start",
            [](Startup&, app::StartupParts& parts) { parts.context_stack_size = 1; },
            { "unable to create thread with 8MiB stack: Invalid argument (os error 22)" } },
        { "context cannot be built",
            [](Startup&, app::StartupParts& parts) {
                // Yields two diagnostics, the cause first and the general line after it.
                parts.build_context = [] { return Result<config::AppContext>(make_error("endpoint must use https")); };
            },
            { "endpoint must use https", "the generated application context failed during creation" } },
        { "shell cannot start",
            [](Startup& startup, app::StartupParts&) { startup.platform->init_error = "cannot open display"; },
            { "error while running Korvane POS: cannot open display" } },
        { "window cannot be created",
            [](Startup& startup, app::StartupParts&) { startup.platform->window_error = "no web engine"; },
            { "Failed to setup app: no web engine" } },
    };
    for (auto const& test : cases) {
        // A fresh fixture for each case keeps an injected error and the setup count from reaching
        // the next one.
        Startup startup;
        auto parts = startup.parts();
        test.arrange(startup, parts);
        auto outcome = app::start(parts);
        EXPECT_EQ(outcome.exit_code, 101) << test.name;
        EXPECT_EQ(outcome.diagnostics, test.diagnostics) << test.name;
        EXPECT_EQ(startup.setup_calls, 0) << test.name;
        EXPECT_TRUE(startup.platform->windows.empty()) << test.name;
    }
}

TEST(Startup, TheContextIsBuiltOnItsOwnThreadWithAnEightMebibyteStack)
{
    pthread_t caller = pthread_self();
    bool other_thread = false;
    std::size_t stack_size = 0;
    // The closure writes to locals of this test by reference; they can be read afterwards because
    // the call hands back the closure's result, so the closure has finished by then.
    auto result = app::run_on_context_thread([&] {
        other_thread = !pthread_equal(caller, pthread_self());
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack_size);
        pthread_attr_destroy(&attributes);
        return Result<config::AppContext>(main_window_context());
    });
    ASSERT_TRUE(std::holds_alternative<config::AppContext>(result));
    EXPECT_TRUE(other_thread);
    // At least 8 * 1024 * 1024 = 8388608 bytes; a lower bound leaves room for a system that rounds
    // the stack size up.
    EXPECT_GE(stack_size, 8u * 1024 * 1024);
}

TEST(Startup, ServicesAreRegisteredInTheirFixedOrder)
{
    std::vector<std::string> names;
    for (auto const& service : app::program_services())
        names.push_back(service.name);
    EXPECT_THAT(names, ElementsAre("single-instance", "window-state", "updater", "dialog"));
}

TEST(Startup, ASecondInstanceFocusesAndRestoresMainEvenWhenFocusFails)
{
    // The second pass makes set_focus fail, proving that unminimize is still attempted after the
    // error.
    for (bool focus_fails : { false, true }) {
        Startup startup;
        auto shell_context = app::shell_context(main_window_context());
        shell::Builder builder;
        auto shell = builder.build(shell_context, std::make_unique<FakePlatform>(startup.platform));
        ASSERT_TRUE(shell);
        startup.platform->on_loop = [&](FakePlatformState& state) {
            auto& window = *state.windows.at("main");
            if (focus_fails)
                window.failing = { "set_focus" };
            window.minimized = true;
            auto app = shell.value()->app();
            // Drops the calls recorded so far, so that indexes 0 and 1 below are the first two
            // made by on_second_instance.
            state.calls.clear();
            app::on_second_instance(app, { "korvane-pos", "--kiosk" }, "/home/till");
            state.close_window("main");
        };
        ASSERT_TRUE(shell.value()->run());
        // The hook refers to locals of this pass, so it is removed before they go out of scope.
        startup.platform->on_loop = nullptr;
        EXPECT_THAT(startup.platform->calls,
            ::testing::IsSupersetOf({ std::string("main.set_focus"), std::string("main.unminimize") }));
        EXPECT_EQ(startup.platform->calls.at(0), "main.set_focus");
        EXPECT_EQ(startup.platform->calls.at(1), "main.unminimize");
    }
}

TEST(Startup, TheWindowComesFromTheConfiguration)
{
    auto context = app::shell_context(main_window_context());
    ASSERT_EQ(context.windows.size(), 1u);
    auto const& main = context.windows.front();
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.title, "Korvane POS");
    EXPECT_EQ(main.width, 1280);
    EXPECT_EQ(main.height, 800);
    EXPECT_EQ(main.min_width, 1024);
    EXPECT_EQ(main.min_height, 640);
    EXPECT_EQ(context.scheme, "korvane");
    EXPECT_EQ(context.host, "localhost");
    EXPECT_EQ(context.identity.identifier, "com.korvane.pos");
    // No asset table: every request is a plain 500, never a crash.
    EXPECT_EQ(context.serve_asset("korvane://localhost/index.html").status, 500);
}

// The folder is passed on only in FixedRuntime mode; with the default mode the optional stays
// empty.
TEST(Startup, OnlyAFixedRuntimeConfigurationNamesAFolderForTheWebEngineLoader)
{
    // This program's configuration: the engine installed for the user.
    EXPECT_FALSE(app::shell_context(main_window_context()).fixed_web_engine_runtime.has_value());

    auto fixed = main_window_context();
    fixed.config.shell.web_engine_install_mode = config::WebEngineInstallMode::FixedRuntime;
    fixed.config.shell.fixed_runtime_path = "webview-runtime";
    EXPECT_EQ(app::shell_context(fixed).fixed_web_engine_runtime, "webview-runtime");
}

}

namespace {

TEST(Startup, BuiltInServicesAnswerFromTheLiveWindow)
{
    auto state = std::make_shared<FakePlatformState>();
    auto context = app::shell_context(main_window_context());
    // Must be cleared before build receives the context: the default check refuses plugin commands
    // such as plugin:app|name, as the last test shows.
    context.access_check = nullptr; // only the answers are under test here
    shell::Builder builder;
    builder.core_commands(&app::answer_builtin_command);
    auto shell = builder.build(context, std::make_unique<FakePlatform>(state));
    ASSERT_TRUE(shell);
    auto const& script = shell.value()->page_scripts().front();
    // The 13 skips the characters of var token = " including the opening quote, so start is the
    // token's first character and the next quote ends it.
    auto start = script.find("var token = \"") + 13;
    auto token = script.substr(start, script.find('"', start) - start);

    std::vector<std::pair<std::string, Json>> answers;
    state->on_loop = [&](FakePlatformState& platform) {
        // Set before the commands are sent: is_maximized then answers true, and the toggle that
        // follows it has to unmaximize. Swapping those two commands would change the answers.
        platform.windows.at("main")->maximized = true;
        for (auto const* command : { "plugin:window|inner_size", "plugin:window|is_maximized",
                 "plugin:window|internal_toggle_maximize", "plugin:window|title", "plugin:app|shell_version" }) {
            Json message { { "token", token }, { "cmd", command }, { "args", Json::object() } };
            // The reply closure copies command, because the loop variable moves on, but refers to
            // answers, which outlives the loop.
            platform.events->bridge_message(shell::BridgeMessage { "main", "korvane://localhost/index.html", message.dump(),
                [&answers, command](std::string reply) { answers.emplace_back(command, Json::parse(reply)); } });
        }
        // Lets work queued for the UI thread run while main is still open, before the close below.
        shell::drain_ui_queue();
        platform.close_window("main");
    };
    ASSERT_TRUE(shell.value()->run());
    state->on_loop = nullptr;

    EXPECT_THAT(answers,
        ElementsAre(std::pair<std::string, Json>("plugin:window|inner_size", Json { { "value", { { "width", 1280 }, { "height", 800 } } } }),
            std::pair<std::string, Json>("plugin:window|is_maximized", Json { { "value", true } }),
            std::pair<std::string, Json>("plugin:window|internal_toggle_maximize", Json { { "value", nullptr } }),
            std::pair<std::string, Json>("plugin:window|title", Json { { "value", "Korvane POS" } }),
            std::pair<std::string, Json>("plugin:app|shell_version", Json { { "value", shell::shell_version } })));
    EXPECT_THAT(state->calls, ::testing::Contains("main.unmaximize"));
}

}

namespace {

// A request passes only if both the command and the page are the program's own. The second case
// changes just the page and the third just the command, so each condition is tested alone; an
// empty optional means allowed.
TEST(Startup, WithoutAnAccessTableOnlyOwnCommandsFromOwnPagesPass)
{
    auto check = app::shell_context(main_window_context()).access_check;
    ASSERT_TRUE(check);
    struct Case {
        std::string key;
        std::string page;
        std::optional<std::string> refusal;
    };
    std::vector<Case> cases {
        { "list_printers", "korvane://localhost/index.html", std::nullopt },
        { "list_printers", "http://127.0.0.1:5173/", "Command list_printers not allowed by ACL" },
        { "plugin:app|name", "korvane://localhost/index.html", "Command plugin:app|name not allowed by ACL" },
    };
    for (auto const& test : cases)
        EXPECT_EQ(check(shell::AccessRequest { test.key, "main", "main", test.page }), test.refusal) << test.key << " " << test.page;
}

}
