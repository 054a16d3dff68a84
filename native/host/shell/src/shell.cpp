/*
 * Assembles the shell from a context, a platform backend and a list of services, runs it, and
 * routes the calls of its pages to whoever answers them. Builder::build() fills one shared Core,
 * initialises the platform and starts the services; Shell::run() then creates the windows, calls
 * the setup hook, runs the loop and cleans up. The platform reports back through Core's
 * PlatformEvents overrides, and App handles work on the same Core. Core's lists carry no lock, so
 * App::exit() posts its request to the UI thread; the exit code and the restart flag are atomic.
 */
#include <korvane/shell/bridge.hpp>
#include <korvane/shell/new_windows.hpp>
#include <korvane/shell/shell.hpp>
#include <korvane/shell/startup_trace.hpp>
#include <korvane/shell/ui_dispatch.hpp>

#include <atomic>
#include <exception>

namespace korvane::shell {

namespace {

std::string not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}

// Members are destroyed in reverse order, so the platform goes before the context that init() gave
// it by reference. Core must be owned by a shared_ptr, as build() makes it, because app() calls
// shared_from_this().
class Core final : public PlatformEvents, public std::enable_shared_from_this<Core> {
public:
    ShellContext context;
    std::unique_ptr<Platform> platform;
    std::vector<Service> services;
    SetupHook setup;
    InvokeHandler invoke_handler;
    CoreCommandHandler core_commands;
    std::string token;
    std::vector<std::string> page_scripts;
    // In order of creation. The pointers are borrowed from the platform, and an entry goes when
    // its window's Destroyed event arrives.
    std::vector<std::pair<std::string, Window*>> windows;
    RunEventCallback on_run_event;
    // How many services, counted from the front of the list, have started; one without on_start
    // counts too. run_exit_handlers() goes no further than this.
    std::size_t started_services { 0 };
    bool finished_during_start { false };
    bool exit_requested { false };
    std::atomic<int> exit_code { 0 };
    std::atomic<bool> restart_requested { false };

    App app() { return App(shared_from_this()); }

    std::string internal_origin() const { return context.scheme + "://" + context.host; }

    std::string start_url(WindowSettings const& settings) const
    {
        if (!origin_of(settings.url).empty())
            return settings.url;
        std::string_view path = settings.url;
        while (!path.empty() && path.front() == '/')
            path.remove_prefix(1);
        return internal_origin() + "/" + std::string(path);
    }

    Window* find_window(std::string_view label) const
    {
        for (auto const& [name, window] : windows)
            if (name == label)
                return window;
        return nullptr;
    }

    void emit(RunEvent event)
    {
        // The callback arrives with run(), so events raised during build() reach nobody.
        if (on_run_event) {
            auto handle = app();
            on_run_event(handle, event);
        }
    }

    // Thread: UI.
    void request_exit(int code)
    {
        // The first request wins: after exit(3), a later exit(0) or the closing of the last window
        // neither changes the code nor emits ExitRequested again.
        if (exit_requested)
            return;
        exit_requested = true;
        exit_code = code;
        emit(RunEvent::ExitRequested);
        platform->quit_loop();
    }

    void run_exit_handlers()
    {
        auto handle = app();
        for (std::size_t i = 0; i < started_services; ++i) {
            auto& service = services[i];
            if (!service.on_exit)
                continue;
            try {
                service.on_exit(handle);
            } catch (...) {
                // One service failing to clean up must not keep the others from theirs.
            }
        }
    }

    void window_event(std::string const& label, WindowEvent const& event) override
    {
        // Messages sent while the platform is still creating a window find no entry, because run()
        // adds it after create_window() returns. Those events are dropped here.
        auto* window = find_window(label);
        if (!window)
            return;
        auto handle = app();
        for (auto& service : services) {
            if (!service.on_window_event)
                continue;
            try {
                service.on_window_event(handle, *window, event);
            } catch (...) {
            }
        }
        // Done after the services have seen the event, so they can still look the window up by its
        // label.
        if (event.kind == WindowEventKind::Destroyed) {
            std::erase_if(windows, [&](auto const& entry) { return entry.first == label; });
            // Closing the last window ends the program.
            if (windows.empty())
                request_exit(0);
        }
    }

    void bridge_message(BridgeMessage message) override
    {
        // A text that does not parse with this run's token is answered with the error and goes no
        // further. The reply is moved out of the message after this branch, which still needs it.
        auto call = parse_bridge_message(message.text, token);
        if (!call) {
            message.reply(encode_bridge_reply(make_error(call.error())));
            return;
        }
        auto reply = std::move(message.reply);
        // A pop-up's page may be served through its opener's bridge handler (the engine
        // lets related pages share it): its calls are checked as the pop-up's own.
        if (call->popup_name)
            message.window_label = popup_label(*call->popup_name, 0);
        // The responder holds its own copy of reply, so a handler may keep it and answer after
        // this function has returned. Window and web view get the same label.
        Invocation invocation {
            std::move(call->command),
            std::move(call->payload),
            Responder([reply](Result<Json> answer) {
                // Answers may come from workers; the page is told on the UI thread.
                ui_dispatch([reply, text = encode_bridge_reply(answer)] { reply(text); });
            }),
            message.window_label,
            message.window_label,
            std::move(message.page_url),
        };
        route(invocation);
    }

    AssetReply serve_asset(std::string_view url) override
    {
        if (!context.serve_asset)
            return AssetReply { 500, { { "Content-Type", "text/plain" } }, {} };
        // A std::exception becomes a 500 answer with its text as the body instead of passing into
        // the platform's code.
        try {
            return context.serve_asset(url);
        } catch (std::exception const& error) {
            std::string text = error.what();
            return AssetReply { 500, { { "Content-Type", "text/plain" } }, { text.begin(), text.end() } };
        }
    }

    std::optional<std::string> check_access(Invocation const& invocation) const
    {
        AccessRequest request { invocation.command, invocation.window_label, invocation.webview_label,
            invocation.page_url };
        // A check in the context decides alone; the origin rule below is then not consulted. An
        // empty optional means allowed, a text is the refusal sent to the page.
        if (context.access_check)
            return context.access_check(request);
        // Without a table only the program's own pages may call anything.
        if (origin_of(invocation.page_url) == internal_origin())
            return std::nullopt;
        return "Command " + invocation.command + " not allowed by ACL";
    }

    // Every call gets exactly one answer: the access check's refusal, the
    // receiver's answer, "not found", or the text of whatever went wrong.
    void route(Invocation& invocation)
    {
        try {
            if (auto refusal = check_access(invocation)) {
                invocation.responder.reject(std::move(*refusal));
                return;
            }
            // "plugin:app|name" loses its first 7 characters, and the bar at index 3 of "app|name"
            // splits it into service "app" and command "name". Without a bar it is rejected under
            // its full key. Names without the prefix go to invoke_handler.
            std::string_view key = invocation.command;
            if (key.starts_with("plugin:")) {
                auto rest = key.substr(7);
                auto bar = rest.find('|');
                if (bar == std::string_view::npos) {
                    invocation.responder.reject(not_found(key));
                    return;
                }
                auto service_name = rest.substr(0, bar);
                auto command = std::string(rest.substr(bar + 1));
                auto handle = app();
                // False from on_command means the command was not taken, so the search goes on:
                // services may share a name, and core_commands is offered what none of them took.
                for (auto& service : services) {
                    if (service.name == service_name && service.on_command
                        && service.on_command(handle, command, invocation))
                        return;
                }
                if (core_commands && core_commands(handle, service_name, command, invocation))
                    return;
                invocation.responder.reject(not_found(command));
                return;
            }
            if (invoke_handler && invoke_handler(invocation))
                return;
            invocation.responder.reject(not_found(key));
        } catch (std::exception const& error) {
            invocation.responder.reject(error.what());
        } catch (...) {
            invocation.responder.reject("The command failed unexpectedly");
        }
    }
};

namespace {

// The shell's own "app" service: facts about the application for pages.
Service app_service()
{
    Service service;
    service.name = "app";
    // An unknown command returns false with the responder untouched, which leaves the answer to
    // route().
    service.on_command = [](App& app, std::string_view command, Invocation& invocation) {
        auto const& identity = app.identity();
        if (command == "name")
            invocation.responder.resolve(identity.product_name);
        else if (command == "version")
            invocation.responder.resolve(identity.version);
        else if (command == "identifier")
            invocation.responder.resolve(identity.identifier);
        else
            return false;
        return true;
    };
    return service;
}

}

AppIdentity const& App::identity() const { return m_core->context.identity; }

Window* App::window(std::string_view label) const { return m_core->find_window(label); }

std::vector<std::string> App::window_labels() const
{
    std::vector<std::string> labels;
    for (auto const& entry : m_core->windows)
        labels.push_back(entry.first);
    return labels;
}

void App::exit(int code) const
{
    // request_exit() touches unlocked state, so it runs as a UI task. The caller goes on without
    // waiting for it.
    ui_dispatch([core = m_core, code] { core->request_exit(code); });
}

void App::restart() const
{
    // Set before the exit is posted, so that run() finds it once the loop has ended.
    m_core->restart_requested = true;
    exit(0);
}

TaskRuntime& App::tasks() const { return task_runtime(); }

Shell::Shell(std::shared_ptr<Core> core) : m_core(std::move(core)) {}

Shell::~Shell() = default;

App Shell::app() const { return m_core->app(); }

std::vector<std::string> const& Shell::page_scripts() const { return m_core->page_scripts; }

Result<int> Shell::run(RunEventCallback on_run_event)
{
    auto& core = *m_core;
    core.on_run_event = std::move(on_run_event);
    // A service ended the program during build(), where the exit handlers have already run; no
    // window may follow.
    if (core.finished_during_start)
        return 0;

    auto handle = core.app();
    try {
        for (auto const& settings : core.context.windows) {
            if (!settings.create)
                continue;
            auto window = core.platform->create_window(settings, core.start_url(settings), core.page_scripts);
            if (!window) {
                core.platform->report_start_failure(window.error());
                return make_error("Failed to setup app: " + window.error());
            }
            // Entered before the services hear of the window, so App::window() finds it from
            // inside their callbacks.
            core.windows.emplace_back(settings.label, window.value());
            for (auto& service : core.services)
                if (service.on_window_created)
                    service.on_window_created(handle, *window.value());
        }
        if (core.setup) {
            auto result = core.setup(handle);
            if (!result)
                return make_error("Failed to setup app: " + result.error());
        }
    } catch (std::exception const& error) {
        return make_error(std::string("Failed to setup app: ") + error.what());
    }
    core.emit(RunEvent::Ready);
    startup_mark("ready");

    // The last window may already have been destroyed during setup or the Ready callback; the loop
    // is skipped then.
    if (!core.exit_requested)
        core.platform->run_loop();

    // The order matters: the callback and the services finish while the window list is still
    // there, and a restart launches the new process after the services have had their chance to
    // clean up.
    core.emit(RunEvent::Exit);
    core.run_exit_handlers();
    core.windows.clear();
    if (core.restart_requested)
        core.platform->restart_process();
    return core.exit_code.load();
}

Builder& Builder::service(Service service)
{
    m_services.push_back(std::move(service));
    return *this;
}

Builder& Builder::setup(SetupHook hook)
{
    m_setup = std::move(hook);
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler)
{
    m_invoke_handler = std::move(handler);
    return *this;
}

Builder& Builder::core_commands(CoreCommandHandler handler)
{
    m_core_commands = std::move(handler);
    return *this;
}

Result<std::unique_ptr<Shell>> Builder::build(ShellContext context, std::unique_ptr<Platform> platform)
{
    if (!platform)
        return make_error("no platform backend for this system");
    auto core = std::make_shared<Core>();
    core->context = std::move(context);
    core->platform = std::move(platform);
    // Hooks and services are moved out, so a Builder serves for one build().
    core->setup = std::move(m_setup);
    core->invoke_handler = std::move(m_invoke_handler);
    core->core_commands = std::move(m_core_commands);
    core->token = make_bridge_token();

    // The shell's own services start before the program's.
    core->services.push_back(app_service());
    for (auto& service : m_services)
        core->services.push_back(std::move(service));
    m_services.clear();

    // The bridge script comes first, so the scripts of services and context, which follow in that
    // order, can count on it.
    core->page_scripts.push_back(bridge_script(core->token, core->internal_origin()));
    for (auto const& service : core->services)
        for (auto const& script : service.page_scripts)
            core->page_scripts.push_back(script);
    for (auto const& script : core->context.page_scripts)
        core->page_scripts.push_back(script);

    try {
        // The platform gets references to the context and to Core, so the context must be in its
        // final place by now.
        if (auto ready = core->platform->init(core->context, *core); !ready)
            return make_error(ready.error());

        auto handle = core->app();
        for (auto& service : core->services) {
            if (service.on_start) {
                auto outcome = service.on_start(handle);
                if (!outcome)
                    return make_error(outcome.error());
                // Counted before the outcome is looked at, so the service that asks to end is
                // cleaned up too: if the third of five asks, the first three get on_exit.
                ++core->started_services;
                if (*outcome == StartOutcome::ExitProcess) {
                    // A second copy: clean up what started and end with 0
                    // before any window exists.
                    core->run_exit_handlers();
                    core->finished_during_start = true;
                    core->exit_code = 0;
                    break;
                }
            } else {
                ++core->started_services;
            }
        }
    } catch (std::exception const& error) {
        return make_error(error.what());
    }
    return std::unique_ptr<Shell>(new Shell(core));
}

}
