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
    std::function<std::shared_ptr<updater::HttpClient>()> http;
    // Puts the update prompt up and returns at once; the answer comes later:
    // true for "Install now".
    updater::Ask ask;
    std::function<std::shared_ptr<updater::Installer>()> installer;
    // Runs the verification and the installer step (short CPU and disk work).
    updater::Work work;
};

// The parts of the real program (`app` names the product in the prompt);
// once an installer has started, the process ends at once with exit code 0
// (end_for_installer, from the launcher).
UpdateParts program_update_parts(std::shared_ptr<shell::App const> app);

// How the program ends once its installer runs: at once, with exit code 0,
// and with no exit handling of its own (the single-instance lock was given
// up before the installer started).
[[noreturn]] void end_for_installer();

// The launcher of the real program: before the installer starts, this copy
// gives up its single-instance lock, so the copy the installer starts
// becomes the running copy instead of handing over to this ending one. When
// the installer cannot be started the lock is taken back. `inner` starts
// the installer. Once it has started, `end_program` (which in the program
// does not return) ends this copy: giving up the lock, starting the
// installer and ending run as one job on the UI thread, so no other work
// starts there in between only to be cut off.
std::shared_ptr<updater::Launcher> program_launcher(std::shared_ptr<updater::Launcher> inner, std::function<void()> end_program);

// Starts the routine and returns at once. `done` runs once, from whichever
// thread ended it: false: no newer release; true: offered and postponed; a
// failure carries its text. After "Install now" and a started installer
// `done` never runs: the launcher ends the program. No thread waits on the
// network or the user meanwhile.
void check_and_offer_update(UpdateParts const& parts, std::function<void(Result<bool>)> done);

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
void check_and_offer_update_now(std::function<void(Result<bool>)> done);

}
