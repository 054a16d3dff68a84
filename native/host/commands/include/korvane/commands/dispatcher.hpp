#pragma once

// The program's own commands: the four printer commands and the manual update
// check. The dispatcher keeps nothing between calls; what it needs of the
// printer layer and of the update routine comes in as plain functions, so the
// app wires the real ones and tests wire fakes.

#include <korvane/invocation.hpp>
#include <korvane/result.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::commands {

enum class OwnCommand { ListPrinters, PrintReceipt, DefaultPrinter, OpenCashDrawer, CheckForUpdatesManual };

// Matches a command name exactly (no case folding, trimming or prefixes).
// Thread: any; pure.
std::optional<OwnCommand> match_command(std::string_view name);

// The name of a command as the page spells it.
std::string_view command_name(OwnCommand command);

struct PrinterAccess {
    // Names of the installed printers, listed afresh, in the spooler's order;
    // empty when there are none or the spooler cannot be asked.
    std::function<std::vector<std::string>()> list_printer_names;
    // Sends `bytes` unchanged as one raw job to the printer named `printer`, or
    // to the first listed printer when none is named. The error is the text the
    // page receives.
    std::function<Result<void>(std::optional<std::string> const& printer, std::span<std::uint8_t const> bytes)> print_raw;
};

struct UpdateAccess {
    // Starts the check and returns at once: it fetches the release manifest
    // and, when a newer release exists, asks the user. `answer` runs once,
    // later, from any thread: false when there is none, true when the user
    // chose "Later". After "Install now" it never runs: the program ends.
    std::function<void(std::function<void(Result<bool>)> answer)> check_and_offer_update;
    // Runs a task on the task runtime and returns at once.
    std::function<void(std::function<void()>)> spawn;
};

struct CommandDependencies {
    PrinterAccess printers;
    UpdateAccess updates;
};

// What the manual update check answers while this build has no update routine.
inline constexpr std::string_view updates_unavailable_text = "Updates are not available in this build";

// Takes one page call. For one of the five own commands it answers through the
// invocation's responder (the printer commands at once, the update check later,
// from whichever thread its routine ends on) and returns true. For any other name it leaves the invocation
// unanswered and returns false.
// Thread: UI (the printer commands run synchronously on the calling thread).
bool invoke_handler(Invocation& invocation, CommandDependencies const& dependencies);

// invoke_handler bound to its dependencies, ready to install on the shell.
InvokeHandler make_invoke_handler(CommandDependencies dependencies);

// "Command {name} not found": the answer to a call that no receiver takes.
std::string command_not_found_text(std::string_view name);

// Hands the call to `handler` and answers "Command {name} not found" when the
// handler declines it. This is what the shell does with every call of an own
// command that passed the access check.
// Thread: UI.
void dispatch_own_command(InvokeHandler const& handler, Invocation& invocation);

}
