#include <korvane/app/app.hpp>
#include <korvane/app/updates.hpp>
#include <korvane/config/app_config.hpp>
#include <korvane/dialogs/dialogs.hpp>
#include <korvane/shell/log.hpp>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace korvane::app {

namespace {

constexpr std::string_view log_target = "app_lib";

struct RunningApp {
    std::mutex mutex;
    std::shared_ptr<shell::App const> app;
};

RunningApp& running_app()
{
    // Leaked on purpose: update checks on workers may outlive static objects.
    static auto* instance = new RunningApp;
    return *instance;
}

std::shared_ptr<shell::App const> current_app()
{
    auto& state = running_app();
    std::lock_guard lock(state.mutex);
    return state.app;
}

Result<updater::UpdaterSettings> compiled_update_settings()
{
    auto config = config::compiled_config();
    if (!config)
        return make_error(config.error());
    updater::UpdaterSettings settings;
    settings.endpoints = config->updater.endpoints;
    settings.public_key = config->updater.public_key;
    settings.current_version = config->identity.version;
    return settings;
}

}

UpdateParts program_update_parts(std::shared_ptr<shell::App const> app)
{
    UpdateParts parts;
    parts.settings = &compiled_update_settings;
    parts.http = [] { return updater::make_curl_client({ std::string(updater::user_agent), {} }); };
    parts.ask = [app](updater::Prompt const& prompt) {
        dialogs::MessageDialogRequest request;
        request.message = prompt.message;
        request.title = prompt.title;
        request.buttons = dialogs::ButtonSet::OkCancelCustom;
        request.accept_label = prompt.accept;
        request.cancel_label = prompt.cancel;
        // The prompt has no owner: the window stays usable while it is open.
        auto product = app ? app->identity().product_name : std::string("Korvane POS");
        return dialogs::show_message_blocking(*dialogs::platform_dialogs(), request, product);
    };
    parts.installer = [] {
        return updater::make_installer(updater::platform_launcher(), updater::current_program_arguments());
    };
    parts.end_program = [app] {
        if (app)
            app->exit(0);
        else
            std::exit(0);
        // The installer replaces the program; this check never answers.
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    };
    return parts;
}

Result<bool> check_and_offer_update(UpdateParts const& parts)
{
    auto settings = parts.settings();
    if (!settings)
        return make_error(settings.error());
    auto http = parts.http();
    auto installer = parts.installer();
    auto outcome = updater::run_update_routine(*settings, updater::RoutineDependencies { *http, parts.ask, *installer });
    if (!outcome)
        return make_error(outcome.error());
    switch (*outcome) {
    case updater::RoutineOutcome::NoUpdate:
        return false;
    case updater::RoutineOutcome::Postponed:
        return true;
    case updater::RoutineOutcome::InstallerStarted:
        break;
    }
    parts.end_program();
    // Reached only where ending the program returns (tests).
    return make_error(std::string("the program is ending for the update"));
}

void startup_update_check(UpdateParts const& parts)
{
    auto outcome = check_and_offer_update(parts);
    if (outcome)
        return;
    // Nothing is built unless a sink would take the record.
    log::write_lazy(log::Level::Warn, log_target, [&] { return "updater: " + outcome.error(); });
}

shell::Service make_updater_service(std::function<Result<updater::UpdaterSettings>()> settings_source)
{
    if (!settings_source)
        settings_source = &compiled_update_settings;
    shell::Service service;
    service.name = "updater";
    service.on_start = [settings_source](shell::App& app) -> Result<shell::StartOutcome> {
        auto settings = settings_source();
        if (!settings)
            return make_error(settings.error());
        // An endpoint that is not HTTPS stops the start-up; a missing one only
        // fails each check.
        if (!settings->endpoints.empty()) {
            if (auto ready = updater::check_settings(*settings); !ready)
                return make_error(ready.error());
        }
        auto& state = running_app();
        std::lock_guard lock(state.mutex);
        state.app = std::make_shared<shell::App const>(app);
        return shell::StartOutcome::Continue;
    };
    return service;
}

Result<bool> check_and_offer_update_now() { return check_and_offer_update(program_update_parts(current_app())); }

void startup_update_check(shell::App app)
{
    startup_update_check(program_update_parts(std::make_shared<shell::App const>(std::move(app))));
}

}
