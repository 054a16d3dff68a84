#include <korvane/app/app.hpp>
#include <korvane/app/updates.hpp>
#include <korvane/config/app_config.hpp>
#include <korvane/dialogs/dialogs.hpp>
#include <korvane/shell/log.hpp>
#include <korvane/shell/task_runtime.hpp>
#include <korvane/shell/ui_dispatch.hpp>
#include <korvane/single_instance/service.hpp>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>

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

// Runs `job` on the UI thread and waits until it has run, however long the
// UI thread is busy meanwhile. False when the job was dropped unrun, which
// happens only once the event loop is gone.
bool on_ui_thread(std::function<void()> job)
{
    if (shell::is_ui_thread()) {
        job();
        return true;
    }
    // Settled by the job, or by the last copy of it going away unrun.
    struct Ticket {
        std::promise<bool> ran;
        bool settled { false };
        Ticket() = default;
        Ticket(Ticket const&) = delete;
        Ticket& operator=(Ticket const&) = delete;
        ~Ticket()
        {
            if (!settled)
                ran.set_value(false);
        }
    };
    auto ticket = std::make_shared<Ticket>();
    auto ran = ticket->ran.get_future();
    shell::ui_dispatch([job = std::move(job), ticket] {
        job();
        ticket->settled = true;
        ticket->ran.set_value(true);
    });
    ticket.reset();
    return ran.get();
}

class HandingOverLauncher final : public updater::Launcher {
public:
    HandingOverLauncher(std::shared_ptr<updater::Launcher> inner, std::function<void()> end_program)
        : m_inner(std::move(inner))
        , m_end_program(std::move(end_program))
    {
    }

    Result<void> start(std::string const& program, std::vector<std::string> const& arguments) override
    {
        // The installer starts the program again while this copy is still
        // ending; with the lock still held here, that copy would hand over to
        // this one and end. So the lock is given up first, for as long as the
        // UI thread is busy. Giving it up, starting the installer and ending
        // the program are one job on the UI thread: with no turn of the loop
        // between them, no other work (a receipt being printed, say) can
        // start there only to be cut off by the end.
        auto started = std::make_shared<Result<void>>(make_error(std::string("the installer was not started")));
        auto ran = on_ui_thread([this, &program, &arguments, started] {
            // Starting the installer may turn the loop inside the system's
            // call; what was posted meanwhile waits, and never runs once the
            // program has ended.
            shell::HoldUiWork hold;
            (void)single_instance::release_running_role();
            *started = m_inner->start(program, arguments);
            if (*started)
                m_end_program();
            else
                single_instance::retake_running_role();
        });
        if (!ran)
            return make_error(std::string("the installer was not started: the program is ending"));
        return *started;
    }

private:
    std::shared_ptr<updater::Launcher> m_inner;
    std::function<void()> m_end_program;
};

}

// The installer replaces the program and starts it again.
void end_for_installer()
{
    std::fflush(nullptr);
    std::_Exit(0);
}

std::shared_ptr<updater::Launcher> program_launcher(std::shared_ptr<updater::Launcher> inner, std::function<void()> end_program)
{
    return std::make_shared<HandingOverLauncher>(std::move(inner), std::move(end_program));
}

UpdateParts program_update_parts(std::shared_ptr<shell::App const> app)
{
    UpdateParts parts;
    parts.settings = &compiled_update_settings;
    parts.http = [] { return updater::make_curl_client({ std::string(updater::user_agent), {} }); };
    parts.ask = [app](updater::Prompt const& prompt, std::function<void(Result<bool>)> answer) {
        dialogs::MessageDialogRequest request;
        request.message = prompt.message;
        request.title = prompt.title;
        request.buttons = dialogs::ButtonSet::OkCancelCustom;
        request.accept_label = prompt.accept;
        request.cancel_label = prompt.cancel;
        // The prompt has no owner: the window stays usable while it is open.
        auto product = app ? app->identity().product_name : std::string("Korvane POS");
        dialogs::show_message_async(*dialogs::platform_dialogs(), request, product, {}, std::move(answer));
    };
    parts.installer = [] {
        return updater::make_installer(program_launcher(updater::platform_launcher(), &end_for_installer),
            updater::current_program_arguments());
    };
    parts.work = [](std::function<void()> job) { (void)shell::task_runtime().spawn(std::move(job)); };
    return parts;
}

void check_and_offer_update(UpdateParts const& parts, std::function<void(Result<bool>)> done)
{
    auto settings = parts.settings();
    if (!settings)
        return done(make_error(settings.error()));
    updater::RoutineDependencies dependencies { parts.http(), parts.ask, parts.installer(), parts.work };
    updater::run_update_routine(*settings, std::move(dependencies), [done = std::move(done)](Result<updater::RoutineOutcome> outcome) {
        if (!outcome)
            return done(make_error(outcome.error()));
        switch (*outcome) {
        case updater::RoutineOutcome::NoUpdate:
            return done(false);
        case updater::RoutineOutcome::Postponed:
            return done(true);
        case updater::RoutineOutcome::InstallerStarted:
            // The launcher that started the installer has ended the program;
            // the check is never answered.
            break;
        }
    });
}

void startup_update_check(UpdateParts const& parts)
{
    check_and_offer_update(parts, [](Result<bool> outcome) {
        if (outcome)
            return;
        // Nothing is built unless a sink would take the record.
        log::write_lazy(log::Level::Warn, log_target, [&] { return "updater: " + outcome.error(); });
    });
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

void check_and_offer_update_now(std::function<void(Result<bool>)> done)
{
    check_and_offer_update(program_update_parts(current_app()), std::move(done));
}

void startup_update_check(shell::App app)
{
    // What an earlier update left in the temporary folder is no longer in use.
    updater::remove_leftover_packages();
    startup_update_check(program_update_parts(std::make_shared<shell::App const>(std::move(app))));
}

}
