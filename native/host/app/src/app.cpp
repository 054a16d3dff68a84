#include <korvane/app/app.hpp>
#include <korvane/app/updates.hpp>
#include <korvane/assets/asset_server.hpp>
#include <korvane/assets/internal_origin.hpp>
#include <korvane/commands/dispatcher.hpp>
#include <korvane/commands/printer_access.hpp>
#include <korvane/config/access_table.hpp>
#include <korvane/shell/startup_trace.hpp>

#include <pthread.h>

#include <cstring>
#include <exception>
#include <optional>

namespace korvane::app {

namespace {

// The start-up failures end the process with this code.
constexpr int failure_exit_code = 101;

std::string os_error_text(int code)
{
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

struct ContextJob {
    std::function<Result<config::AppContext>()> body;
    std::optional<Result<config::AppContext>> result;
};

void* context_thread_main(void* data)
{
    auto& job = *static_cast<ContextJob*>(data);
    try {
        job.result.emplace(job.body());
    } catch (std::exception const& error) {
        job.result.emplace(make_error(std::string(error.what())));
    } catch (...) {
        job.result.emplace(make_error(std::string("unknown failure")));
    }
    return nullptr;
}

shell::WindowSettings window_settings(config::WindowConfig const& window)
{
    shell::WindowSettings settings;
    settings.label = window.label;
    settings.url = window.url;
    settings.title = window.title;
    settings.width = window.width;
    settings.height = window.height;
    settings.min_width = window.min_width;
    settings.min_height = window.min_height;
    settings.max_width = window.max_width;
    settings.max_height = window.max_height;
    settings.x = window.x;
    settings.y = window.y;
    settings.center = window.center;
    settings.resizable = window.resizable;
    settings.maximized = window.maximized;
    settings.fullscreen = window.fullscreen;
    settings.decorations = window.decorations;
    settings.visible = window.visible;
    settings.focus = window.focus;
    settings.always_on_top = window.always_on_top;
    settings.skip_taskbar = window.skip_taskbar;
    settings.create = window.create;
    settings.devtools = window.devtools.value_or(false);
    settings.incognito = window.incognito;
    return settings;
}

}

Result<void> setup_hook(shell::App& app)
{
    // The check is started from a worker and then waits on the network and
    // the user through callbacks; the join handle is dropped so the UI thread
    // never waits for it.
    auto handle = app;
    (void)app.tasks().spawn([handle] { startup_update_check(handle); });
    return {};
}

bool invoke_handler(Invocation& invocation)
{
    // The dispatcher holds nothing between calls; its printer access asks the
    // spooler afresh on every call, and each manual update check starts the
    // update routine anew from a worker.
    static auto const dispatcher = commands::make_invoke_handler(commands::CommandDependencies {
        commands::platform_printer_access(),
        commands::UpdateAccess {
            &check_and_offer_update_now,
            [](std::function<void()> task) { (void)shell::task_runtime().spawn(std::move(task)); },
        },
    });
    return dispatcher(invocation);
}

Result<config::AppContext> context_thread_entry(assets::AssetTable const& assets)
{
    return config::generated_context(assets);
}

std::variant<config::AppContext, ContextThreadFailure> run_on_context_thread(
    std::function<Result<config::AppContext>()> body, std::size_t stack_size)
{
    using Kind = ContextThreadFailure::Kind;
    ContextJob job { std::move(body), std::nullopt };

    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes); error != 0)
        return ContextThreadFailure { Kind::ThreadNotStarted, os_error_text(error) };
    int error = pthread_attr_setstacksize(&attributes, stack_size);
    pthread_t thread {};
    if (error == 0)
        error = pthread_create(&thread, &attributes, &context_thread_main, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return ContextThreadFailure { Kind::ThreadNotStarted, os_error_text(error) };
    pthread_setname_np(thread, "app-context");
    pthread_join(thread, nullptr);

    if (!job.result)
        return ContextThreadFailure { Kind::ContextFailed, "the context thread ended without a result" };
    if (!*job.result)
        return ContextThreadFailure { Kind::ContextFailed, job.result->error() };
    return std::move(job.result->value());
}

shell::ShellContext shell_context(config::AppContext const& context)
{
    shell::ShellContext result;
    result.identity = shell::AppIdentity { context.config.identity.product_name, context.config.identity.version,
        context.config.identity.identifier };
    for (auto const& window : context.config.windows) {
        result.windows.push_back(window_settings(window));
        if (window.data_directory && result.data_directory.empty())
            result.data_directory = *window.data_directory;
    }
    // Only a fixed runtime changes where the web engine's loader looks.
    if (context.config.shell.web_engine_install_mode == config::WebEngineInstallMode::FixedRuntime)
        result.fixed_web_engine_runtime = context.config.shell.fixed_runtime_path.value_or("");
    auto const& icon = context.default_icon;
    if (icon.width > 0 && icon.height > 0)
        result.default_icon = shell::WindowIcon { icon.width, icon.height, { icon.rgba.begin(), icon.rgba.end() } };
    // The origin the access check and the asset server treat as the
    // program's own on this platform.
    result.scheme = std::string(assets::page_scheme);
    result.host = std::string(assets::page_host);
    result.serve_asset = [table = context.assets](std::string_view url) {
        if (!table)
            return shell::AssetReply { 500, { { "Content-Type", "text/plain" } }, {} };
        auto response = assets::serve_asset(*table, url);
        return shell::AssetReply { response.status, std::move(response.headers), std::move(response.body) };
    };
    for (auto const& script : context.page_scripts)
        result.page_scripts.push_back(script.source);

    // Every call is checked against the window's access table before it
    // reaches a service or the dispatcher. Without a table no service command
    // passes, and own commands pass only from the program's own pages.
    auto table = context.access_table
        ? context.access_table
        : std::make_shared<config::AccessTable const>(config::AccessMap {}, config::AccessMap {},
            std::map<std::uint64_t, config::ScopeValues> {}, std::map<std::string, config::ScopeValues> {}, false);
    result.access_check = [table, facts = config::program_origin_facts()](
                              shell::AccessRequest const& request) -> std::optional<std::string> {
        auto route = config::check_access(*table,
            config::AccessRequest { request.key, request.window_label, request.webview_label, request.page_url }, facts);
        if (!route)
            return route.error();
        return std::nullopt;
    };
    return result;
}

StartupOutcome start(StartupParts parts)
{
    // Steps 1 to 6: the builder with the four services in their fixed order,
    // then the setup hook and the dispatcher.
    shell::Builder builder;
    for (auto& service : program_services())
        builder.service(std::move(service));
    builder.setup(parts.setup).invoke_handler(parts.dispatcher).core_commands(&answer_builtin_command);

    // Step 7: the context, on a thread with a large stack.
    shell::startup_mark("builder");
    auto context = run_on_context_thread(parts.build_context, parts.context_stack_size);
    shell::startup_mark("context");
    if (auto* failure = std::get_if<ContextThreadFailure>(&context)) {
        if (failure->kind == ContextThreadFailure::Kind::ThreadNotStarted)
            return { failure_exit_code, { "unable to create thread with 8MiB stack: " + failure->text } };
        return { failure_exit_code, { failure->text, "the generated application context failed during creation" } };
    }

    // Step 8: build the shell; its services start here.
    auto shell = builder.build(shell_context(std::get<config::AppContext>(context)), parts.make_platform());
    if (!shell)
        return { failure_exit_code, { "error while running Korvane POS: " + shell.error() } };
    shell::startup_mark("services");

    // Steps 9 to 12: ready, the loop, exit. The run-event callback does nothing.
    auto exit_code = shell.value()->run([](shell::App&, shell::RunEvent) {});
    if (!exit_code)
        return { failure_exit_code, { exit_code.error() } };
    return { exit_code.value(), {} };
}

}
