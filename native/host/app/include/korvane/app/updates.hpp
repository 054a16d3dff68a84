#pragma once

// The program's update routine, check_and_offer_update, shared by the
// start-up check and the command check_for_updates_manual, wired to the
// update service, the dialog service and the installer of this build.

#include <korvane/result.hpp>
#include <korvane/shell/service.hpp>
#include <korvane/shell/shell.hpp>
#include <korvane/updater/updater.hpp>

#include <functional>
#include <memory>

namespace korvane::app {

// The platform services the routine uses; each is asked for anew on every run.
struct UpdateParts {
    std::function<Result<updater::UpdaterSettings>()> settings;
    std::function<std::unique_ptr<updater::HttpClient>()> http;
    // Shows the update prompt and waits for the answer: true for "Install now".
    std::function<Result<bool>(updater::Prompt const&)> ask;
    std::function<std::unique_ptr<updater::Installer>()> installer;
    // Called once the installer runs: ends the program with exit code 0. In
    // the program it never returns.
    std::function<void()> end_program;
};

// The parts of the real program; `app` ends the program once an installer
// has started (without it, the process exits directly).
UpdateParts program_update_parts(std::shared_ptr<shell::App const> app);

// false: no newer release; true: offered and postponed; after "Install now"
// and a started installer it calls end_program; a failure carries its text.
// Thread: a worker of the task runtime (it waits on the network and the user).
Result<bool> check_and_offer_update(UpdateParts const& parts);

// The start-up check: runs the routine once and hands a failure to the
// logging facade as a warning, target "app_lib", "updater: " + text.
void startup_update_check(UpdateParts const& parts);

// The service "updater": checks the update settings as it starts (an
// endpoint that is not HTTPS stops the start-up) and keeps the application
// handle for the update routine.
// `settings` defaults to the compiled-in configuration.
shell::Service make_updater_service(std::function<Result<updater::UpdaterSettings>()> settings = {});

// The routine as the manual command runs it, with the handle the updater
// service kept.
Result<bool> check_and_offer_update_now();

}
