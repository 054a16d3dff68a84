#pragma once

// A service of the shell: a name, hooks the shell calls at fixed moments, page
// scripts it adds to every page, and optionally the commands it answers under
// "plugin:<name>|<command>".

#include <korvane/invocation.hpp>
#include <korvane/result.hpp>
#include <korvane/shell/window.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::shell {

class App;

// What a service's start hook tells the shell.
enum class StartOutcome {
    Continue,   // carry on starting
    ExitProcess // this process must end now with exit code 0 (e.g. a second copy)
};

struct Service {
    std::string name;

    // Thread: UI. Called once while the shell is built, in registration order.
    // An error stops the start-up.
    std::function<Result<StartOutcome>(App&)> on_start;
    // Thread: UI. After a window of the configuration has been created.
    std::function<void(App&, Window&)> on_window_created;
    // Thread: UI. For every event of every window.
    std::function<void(App&, Window&, WindowEvent const&)> on_window_event;
    // Thread: UI. Once, when the shell exits, in registration order.
    std::function<void(App&)> on_exit;
    // Thread: UI. A page call "plugin:<name>|<command>" that passed the access
    // check. Return false when the command is not the service's; the shell
    // then answers "Command <command> not found".
    std::function<bool(App&, std::string_view command, Invocation&)> on_command;

    // Scripts added to every page after the bridge, before the page's own.
    std::vector<std::string> page_scripts;
};

}
