/*
 * Runs the shell against a fake platform and checks its life from build to exit, then the calls a
 * page makes into it. The fake's shared state holds the call list, the error switches and the loop
 * hook, and the recording services write into the same list, so the order of hooks and platform
 * calls can be checked together. Building initialises the platform and starts the services; run
 * creates the windows, calls the setup hook and enters the loop. The page call tests build a shell
 * without running it and hand messages straight to the platform events.
 */
#include <korvane/shell/testing/fake_platform.hpp>

#include <korvane/shell/shell.hpp>
#include <korvane/shell/ui_dispatch.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

using namespace korvane;
using namespace korvane::shell;
using korvane::shell::testing::FakePlatform;
using korvane::shell::testing::FakePlatformState;
using ::testing::ElementsAre;

namespace {

ShellContext main_window_context()
{
    ShellContext context;
    context.identity = { "Korvane POS", "2.5.3", "com.korvane.pos" };
    WindowSettings main;
    main.label = "main";
    main.url = "index.html";
    context.windows.push_back(main);
    return context;
}

// A service that writes each hook it sees into `log`.
Service recording_service(std::string name, std::vector<std::string>& log)
{
    // The hooks keep a reference to the log, which must outlive the shell, but their own copy of
    // the name, since the parameter is gone once this returns.
    Service service;
    service.name = name;
    service.on_start = [&log, name](App&) -> Result<StartOutcome> {
        log.push_back(name + ".start");
        return StartOutcome::Continue;
    };
    service.on_window_created = [&log, name](App&, Window& window) { log.push_back(name + ".window " + window.label()); };
    service.on_window_event = [&log, name](App&, Window&, WindowEvent const& event) {
        // Only close requests are logged; an entry for any other window event would upset the
        // exact lists the tests compare.
        if (event.kind == WindowEventKind::CloseRequested)
            log.push_back(name + ".close-requested");
    };
    service.on_exit = [&log, name](App&) { log.push_back(name + ".exit"); };
    return service;
}

// Shares one state object with the fake platform, which lets a test set errors and hooks before
// the build and read the records afterwards.
struct Harness {
    std::shared_ptr<FakePlatformState> state = std::make_shared<FakePlatformState>();
    // Refers into state, so it must stay declared after it: members are initialised in the order
    // of their declaration.
    std::vector<std::string>& calls = state->calls;

    Result<std::unique_ptr<Shell>> build(Builder& builder, ShellContext context = main_window_context())
    {
        return builder.build(std::move(context), std::make_unique<FakePlatform>(state));
    }
};

TEST(Shell, StartsServicesInOrderThenWindowsThenSetupAndExitsWithZeroWhenTheLastWindowCloses)
{
    Harness harness;
    auto& log = harness.calls;
    Builder builder;
    builder.service(recording_service("first", log)).service(recording_service("second", log));
    builder.setup([&log](App& app) -> Result<void> {
        log.push_back(std::string("setup, main exists: ") + (app.window("main") ? "yes" : "no"));
        return {};
    });
    // The hook stands in for the user's part of the loop. Closing the only window from inside it
    // is what leads to quit_loop and lets run return.
    harness.state->on_loop = [](FakePlatformState& state) { state.close_window("main"); };

    auto shell = harness.build(builder);
    ASSERT_TRUE(shell);
    auto code = shell.value()->run();

    ASSERT_TRUE(code);
    EXPECT_EQ(code.value(), 0);
    // Both services see each stage before the next one begins, in the order they were added, on
    // exit as well as on start. Setup comes after the windows, so app.window("main") already finds
    // one.
    EXPECT_THAT(log,
        ElementsAre("init", "first.start", "second.start", "create_window main", "first.window main",
            "second.window main", "setup, main exists: yes", "run_loop", "first.close-requested",
            "second.close-requested", "quit_loop", "first.exit", "second.exit"));
    EXPECT_EQ(harness.state->start_urls, std::vector<std::string> { "korvane://localhost/index.html" });
}

TEST(Shell, ASecondCopyEndsDuringStartWithoutLaterServicesOrAnyWindow)
{
    Harness harness;
    auto& log = harness.calls;
    auto single_instance = recording_service("single-instance", log);
    // Replaces only the start hook; the recorded exit hook stays and shows below that a service
    // which asked for the process to end still gets its exit call.
    single_instance.on_start = [&log](App&) -> Result<StartOutcome> {
        log.push_back("single-instance.start");
        return StartOutcome::ExitProcess;
    };
    Builder builder;
    builder.service(single_instance).service(recording_service("window-state", log));
    bool setup_called = false;
    builder.setup([&](App&) -> Result<void> {
        setup_called = true;
        return {};
    });

    auto shell = harness.build(builder);
    ASSERT_TRUE(shell);
    auto code = shell.value()->run();

    ASSERT_TRUE(code);
    // Ending early is a success: the build holds a shell, and run returns 0 without creating a
    // window or entering the loop.
    EXPECT_EQ(code.value(), 0);
    EXPECT_FALSE(setup_called);
    // window-state comes after the service that ended the start, so it is neither started nor told
    // to exit.
    EXPECT_THAT(log, ElementsAre("init", "single-instance.start", "single-instance.exit"));
}

TEST(Shell, StartFailuresCarryTheirDescription)
{
    {
        Harness harness;
        // Errors from the platform's init and from a service's start hook both come out of build,
        // with their text unchanged, so there is no shell to run.
        harness.state->init_error = "cannot open display";
        Builder builder;
        auto shell = harness.build(builder);
        ASSERT_FALSE(shell);
        EXPECT_EQ(shell.error(), "cannot open display");
    }
    {
        Harness harness;
        Service refusing;
        refusing.name = "updater";
        refusing.on_start = [](App&) -> Result<StartOutcome> { return make_error("endpoint must use https"); };
        Builder builder;
        builder.service(refusing);
        auto shell = harness.build(builder);
        ASSERT_FALSE(shell);
        EXPECT_EQ(shell.error(), "endpoint must use https");
    }
}

TEST(Shell, AWindowThatCannotBeCreatedFailsSetupAndSkipsTheSetupHook)
{
    Harness harness;
    // Windows are created in run, not in build. The build therefore succeeds, and the error comes
    // from run with the "Failed to setup app: " prefix.
    harness.state->window_error = "no web engine";
    bool setup_called = false;
    Builder builder;
    builder.setup([&](App&) -> Result<void> {
        setup_called = true;
        return {};
    });
    auto shell = harness.build(builder);
    ASSERT_TRUE(shell);
    auto code = shell.value()->run();
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error(), "Failed to setup app: no web engine");
    EXPECT_FALSE(setup_called);
    EXPECT_THAT(harness.calls, ::testing::Not(::testing::Contains("run_loop")));
}

TEST(Shell, ExitAndRestartAskedFromAWorkerEndTheLoop)
{
    for (bool restart : { false, true }) {
        Harness harness;
        Builder builder;
        auto shell = harness.build(builder);
        ASSERT_TRUE(shell);
        auto app = shell.value()->app();
        harness.state->on_loop = [app, restart](FakePlatformState&) {
            // The request has to come from another thread while the loop is running. Joining
            // inside the hook makes sure it was made before the hook returns.
            std::thread([app, restart] {
                if (restart)
                    app.restart();
                else
                    app.exit(3);
            }).join();
        };
        auto code = shell.value()->run();
        harness.state->on_loop = nullptr; // it holds an App, which holds the shell
        ASSERT_TRUE(code);
        // exit passes its code through as the result of run. A restart ends with 0, and its last
        // platform call is restart_process instead of quit_loop.
        EXPECT_EQ(code.value(), restart ? 0 : 3);
        EXPECT_EQ(harness.calls.back(), restart ? "restart_process" : "quit_loop");
    }
}

// --- page calls -------------------------------------------------------------

std::string token_of(Shell const& shell)
{
    // The bridge script comes first among the page scripts and carries the token as a quoted
    // literal. The searched text is 13 characters long, so start lands on the token's first
    // character, and the next quote ends it.
    auto const& script = shell.page_scripts().front();
    auto start = script.find("var token = \"") + 13;
    return script.substr(start, script.find('"', start) - start);
}

// Plays the page's side: it reads the token out of the bridge script as the page would have it,
// and delivers messages through the events the shell gave the fake platform. The Builder is only
// needed during construction.
struct CallHarness : Harness {
    std::unique_ptr<Shell> shell;
    std::string token;
    std::vector<std::string> seen_by_check;

    explicit CallHarness(Builder& builder, ShellContext context = main_window_context())
    {
        auto built = build(builder, std::move(context));
        // ASSERT_TRUE returns from the function it is in and cannot be used in a constructor.
        EXPECT_TRUE(built);
        shell = std::move(built.value());
        token = token_of(*shell);
    }

    // Sends one message as the page would and returns the answer it gets.
    std::string call(std::string const& command, Json args = Json::object(),
        std::string const& page_url = "korvane://localhost/index.html", std::optional<std::string> token_override = {})
    {
        // A test passes token_override to send a wrong token; otherwise the shell's own is used.
        Json message { { "token", token_override.value_or(token) }, { "cmd", command }, { "args", std::move(args) } };
        return send(message.dump(), page_url);
    }

    std::string send(std::string const& text, std::string const& page_url = "korvane://localhost/index.html")
    {
        // Stays in place when no reply comes, so a missing answer shows up as a readable mismatch.
        std::string answer = "<no answer>";
        // The reply writes into a local variable, so it has to arrive before this method returns.
        // Draining the queue runs what the call left for the UI thread, answers given on a worker
        // included.
        state->events->bridge_message(BridgeMessage { "main", page_url, text, [&answer](std::string reply) { answer = reply; } });
        drain_ui_queue();
        return answer;
    }
};

// Answers are compared as serialised text: an object with either "error" or "value" as its only
// key.
std::string rejected(std::string const& text) { return Json { { "error", text } }.dump(); }
std::string resolved(Json const& value) { return Json { { "value", value } }.dump(); }

TEST(ShellCalls, EveryCallGetsExactlyOneAnswer)
{
    Service dialog;
    dialog.name = "dialog";
    dialog.on_command = [](App&, std::string_view command, Invocation& invocation) {
        // Returning false means the command is not this service's, and the caller then gets the
        // "not found" answer.
        if (command != "message")
            return false;
        invocation.responder.resolve("Ok");
        return true;
    };
    Builder builder;
    builder.service(dialog).invoke_handler([](Invocation& invocation) {
        if (invocation.command == "echo") {
            invocation.responder.resolve(std::get<Json>(invocation.payload));
            return true;
        }
        if (invocation.command == "throws")
            throw std::runtime_error("printer on fire");
        if (invocation.command == "forgets")
            return true; // took it, never answers
        if (invocation.command == "later") {
            // The responder is copied into the thread, so the answer comes from outside the UI
            // thread and through a copy, not the invocation itself.
            std::thread([responder = invocation.responder] { responder.resolve(42); }).join();
            return true;
        }
        return false;
    });
    CallHarness harness(builder);

    struct Case {
        std::string command;
        std::string expected;
    };
    // A name of the form plugin:service|command goes to the service of that name, and its "not
    // found" text holds only the part after the bar: plugin:dialog|ask gives "ask". Without a bar
    // the whole name is reported. plugin:app answers although no such service is added here.
    std::vector<Case> cases {
        { "echo", resolved(Json { { "a", 1 } }) },
        { "later", resolved(42) },
        { "list_printers", rejected("Command list_printers not found") },
        { "", rejected("Command  not found") },
        { "throws", rejected("printer on fire") },
        { "forgets", rejected("The command ended without an answer") },
        { "plugin:dialog|message", resolved("Ok") },
        { "plugin:dialog|ask", rejected("Command ask not found") },
        { "plugin:tray|new", rejected("Command new not found") },
        { "plugin:app|name", resolved("Korvane POS") },
        { "plugin:app|version", resolved("2.5.3") },
        { "plugin:nobar", rejected("Command plugin:nobar not found") },
    };
    for (auto const& test : cases)
        EXPECT_EQ(harness.call(test.command, Json { { "a", 1 } }), test.expected) << test.command;
}

TEST(ShellCalls, WithoutAnAccessTableOnlyTheProgramsOwnPagesPass)
{
    Builder builder;
    builder.invoke_handler([](Invocation& invocation) {
        invocation.responder.resolve(Json::array());
        return true;
    });
    CallHarness harness(builder);
    EXPECT_EQ(harness.call("list_printers"), resolved(Json::array()));
    // The internal address appears only in the path of another site, so finding it somewhere in
    // the url must not be enough. The handler would answer any command, which shows that the
    // refusal comes first.
    EXPECT_EQ(harness.call("list_printers", {}, "https://evil.example/korvane://localhost/"),
        rejected("Command list_printers not allowed by ACL"));
    // The right host under another scheme is not the program's own page either.
    EXPECT_EQ(harness.call("plugin:app|name", {}, "http://localhost/index.html"),
        rejected("Command plugin:app|name not allowed by ACL"));
}

TEST(ShellCalls, TheAccessCheckSeesEveryCallBeforeAnyReceiver)
{
    std::vector<std::string> seen;
    auto context = main_window_context();
    // Returning no value lets the call through; a returned text refuses it and reaches the page as
    // the error.
    context.access_check = [&seen](AccessRequest const& request) -> std::optional<std::string> {
        seen.push_back(std::string(request.key) + " " + std::string(request.window_label) + " "
            + std::string(request.page_url));
        if (request.key.starts_with("plugin:"))
            return "Command " + std::string(request.key) + " not allowed by ACL";
        return std::nullopt;
    };
    bool handler_called = false;
    Builder builder;
    builder.invoke_handler([&](Invocation&) {
        handler_called = true;
        return false;
    });
    CallHarness harness(builder, context);

    EXPECT_EQ(harness.call("plugin:log|log"), rejected("Command plugin:log|log not allowed by ACL"));
    EXPECT_FALSE(handler_called);
    // This call passes the check and reaches the handler, whose false then becomes "not found".
    // The check saw the bare command as key, but the full plugin:log|log for the plugin call.
    EXPECT_EQ(harness.call("default_printer", {}, "korvane://localhost/settings"),
        rejected("Command default_printer not found"));
    EXPECT_TRUE(handler_called);
    EXPECT_THAT(seen,
        ElementsAre("plugin:log|log main korvane://localhost/index.html",
            "default_printer main korvane://localhost/settings"));
}

TEST(ShellCalls, APopupsCallsAreCheckedUnderThePopupsOwnLabel)
{
    std::vector<std::string> seen;
    auto context = main_window_context();
    context.access_check = [&seen](AccessRequest const& request) -> std::optional<std::string> {
        seen.push_back(std::string(request.key) + " " + std::string(request.window_label));
        if (request.window_label != "main")
            return "Command " + std::string(request.key) + " not allowed by ACL";
        return std::nullopt;
    };
    Builder builder;
    CallHarness harness(builder, context);

    // The engine hands the pop-up's message to the opener's handler, labelled "main".
    Json from_popup { { "token", harness.token }, { "cmd", "plugin:app|name" }, { "popup", "main" } };
    EXPECT_EQ(harness.send(from_popup.dump()), rejected("Command plugin:app|name not allowed by ACL"));
    // An empty name still marks the message as a pop-up's and is checked as popup-0.
    Json unnamed { { "token", harness.token }, { "cmd", "plugin:app|name" }, { "popup", "" } };
    EXPECT_EQ(harness.send(unnamed.dump()), rejected("Command plugin:app|name not allowed by ACL"));
    EXPECT_EQ(harness.call("plugin:app|name"), resolved("Korvane POS"));
    EXPECT_THAT(seen, ElementsAre("plugin:app|name popup:main", "plugin:app|name popup-0", "plugin:app|name main"));

    // A name of the wrong type makes the whole message invalid; it is not taken for a call from
    // the main window.
    Json malformed { { "token", harness.token }, { "cmd", "plugin:app|name" }, { "popup", 7 } };
    EXPECT_EQ(harness.send(malformed.dump()), rejected("invalid bridge message: pop-up name is not text"));
}

TEST(ShellCalls, MessagesNotSentThroughTheBridgeAreRefusedAndByteBodiesArrive)
{
    std::vector<std::uint8_t> received;
    Builder builder;
    builder.invoke_handler([&](Invocation& invocation) {
        // std::get throws if the payload holds JSON, so this also checks that a "bytes" message
        // arrives as bytes.
        received = std::get<std::vector<std::uint8_t>>(invocation.payload);
        invocation.responder.resolve(nullptr);
        return true;
    });
    CallHarness harness(builder);

    EXPECT_EQ(harness.call("print_receipt", {}, "korvane://localhost/", "guessed"),
        rejected("invalid bridge message: not sent through the desktop bridge"));
    EXPECT_EQ(harness.send("not json"), rejected("invalid bridge message: not a JSON object"));

    // The body travels as base64: the four characters G0AK decode to the three bytes 1B 40 0A.
    Json bytes_message { { "token", harness.token }, { "cmd", "print_receipt" }, { "bytes", "G0AK" } };
    EXPECT_EQ(harness.send(bytes_message.dump()), resolved(nullptr));
    EXPECT_EQ(received, (std::vector<std::uint8_t> { 0x1B, 0x40, 0x0A }));
}

TEST(ShellCalls, PageScriptsComeInOrderBridgeServicesConfiguration)
{
    Service dialog;
    dialog.name = "dialog";
    dialog.page_scripts = { "/* dialog */" };
    auto context = main_window_context();
    context.page_scripts = { "/* configuration */" };
    Builder builder;
    builder.service(dialog);
    Harness harness;
    auto shell = harness.build(builder, context);
    ASSERT_TRUE(shell);
    // Ready is the moment to leave, as the test only needs the scripts the platform was given.
    ASSERT_TRUE(shell.value()->run([&](App& app, RunEvent event) {
        if (event == RunEvent::Ready)
            app.exit(0);
    }));
    auto const& scripts = harness.state->page_scripts;
    // Has to be an ASSERT, because the lines below index into the list.
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_THAT(scripts[0], ::testing::HasSubstr("__KORVANE__"));
    EXPECT_EQ(scripts[1], "/* dialog */");
    EXPECT_EQ(scripts[2], "/* configuration */");
}

}
