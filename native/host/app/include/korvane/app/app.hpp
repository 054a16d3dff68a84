#pragma once

// The desktop host's start-up: from the process's main function through the
// shell's event loop to the end of the process.

#include <korvane/config/app_context.hpp>
#include <korvane/invocation.hpp>
#include <korvane/result.hpp>
#include <korvane/shell/shell.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <variant>
#include <string>
#include <vector>

namespace korvane::app {

// The body of main(). Calls run() and nothing else. Thread: main.
[[noreturn]] void app_main();

// Assembles the shell, builds the context, runs the loop and ends the process
// with the exit code of whatever path it took. Thread: main.
[[noreturn]] void run();

// Called once by the shell at the ready point, after the window "main" exists:
// starts the start-up update check on the task runtime and returns at once.
// Thread: UI.
Result<void> setup_hook(shell::App& app);

// The start-up update check, run once on the task runtime.
void startup_update_check(shell::App app);

// The program's command dispatcher as installed on the shell.
// Thread: UI.
bool invoke_handler(Invocation& invocation);

// Answers the built-in services' commands (app, window, webview) from what the
// shell knows. Thread: UI.
bool answer_builtin_command(shell::App& app, std::string_view service, std::string_view command, Invocation& invocation);

// Called on the running copy when another copy hands over: gives the window
// "main" the focus, then restores it from the minimised state. The arguments
// and the working directory are not used. Thread: UI.
void on_second_instance(shell::App& app, std::vector<std::string> const& arguments, std::string const& working_directory);

// The program's four services, in the order the shell starts them.
using SecondInstanceCallback = std::function<void(shell::App&, std::vector<std::string> const&, std::string const&)>;
shell::Service single_instance_service(SecondInstanceCallback on_second_instance);
shell::Service window_state_service();
shell::Service updater_service();
shell::Service dialog_service();
// All four, in their fixed order: single-instance, window-state, updater, dialog.
std::vector<shell::Service> program_services();

// The body of the context thread: builds the application context from the
// compiled-in asset table.
Result<config::AppContext> context_thread_entry(assets::AssetTable const& assets);

inline constexpr std::size_t context_thread_stack_size = 8u * 1024u * 1024u;

// Why the context thread gave no context.
struct ContextThreadFailure {
    enum class Kind { ThreadNotStarted, ContextFailed } kind;
    std::string text;
};

// Runs `body` on a thread of its own with a stack of `stack_size` bytes and
// waits for it. The main thread does nothing else meanwhile.
std::variant<config::AppContext, ContextThreadFailure> run_on_context_thread(
    std::function<Result<config::AppContext>()> body, std::size_t stack_size = context_thread_stack_size);

// What the shell is built from, taken from the application context.
shell::ShellContext shell_context(config::AppContext const& context);

// The replaceable parts of start-up, so each exit path can be driven in a test.
struct StartupParts {
    std::function<Result<config::AppContext>()> build_context;
    std::size_t context_stack_size { context_thread_stack_size };
    std::function<std::unique_ptr<shell::Platform>()> make_platform;
    shell::SetupHook setup;
    InvokeHandler dispatcher;
};

// The parts of the real program.
StartupParts default_startup_parts();

struct StartupOutcome {
    int exit_code { 0 };
    // What goes to the standard error stream, one line per entry.
    std::vector<std::string> diagnostics;
};

// Start-up from step 1 to the end of the loop. Thread: main.
StartupOutcome start(StartupParts parts);

}
