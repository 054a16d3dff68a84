#include <korvane/commands/arguments.hpp>
#include <korvane/commands/base64.hpp>
#include <korvane/commands/dispatcher.hpp>

#include <exception>
#include <utility>

namespace korvane::commands {

namespace {

constexpr std::string_view printers_unavailable_text = "Printing is not available in this build";

Json names_to_json(std::vector<std::string> const& names)
{
    Json array = Json::array();
    for (auto const& name : names)
        array.push_back(name);
    return array;
}

void list_printers(Invocation& invocation, PrinterAccess const& printers)
{
    invocation.responder.resolve(names_to_json(printers.list_printer_names()));
}

void default_printer(Invocation& invocation, PrinterAccess const& printers)
{
    // The first listed printer, which is also where a print without a printer
    // name goes; not the printer the system marks as its default.
    auto const names = printers.list_printer_names();
    invocation.responder.resolve(names.empty() ? Json(nullptr) : Json(names.front()));
}

// print_receipt and open_cash_drawer: the same work under two names. The first
// step that fails answers the call; nothing reaches the printer before the
// arguments and the payload are known to be good.
void print_bytes(Invocation& invocation, std::string_view command, PrinterAccess const& printers)
{
    auto printer = read_optional_text(invocation.payload, command, "printer");
    if (!printer)
        return invocation.responder.reject(printer.error());
    auto const data = read_required_text(invocation.payload, command, "dataBase64");
    if (!data)
        return invocation.responder.reject(data.error());
    auto const bytes = decode_base64_strict(*data);
    if (!bytes)
        return invocation.responder.reject(bytes.error());

    auto const printed = printers.print_raw(*printer, *bytes);
    if (!printed)
        return invocation.responder.reject(printed.error());
    invocation.responder.resolve(nullptr);
}

void check_for_updates_manual(Invocation& invocation, UpdateAccess const& updates)
{
    if (!updates.check_and_offer_update || !updates.spawn)
        return invocation.responder.reject(std::string(updates_unavailable_text));

    // The check is started from a worker, never from the UI thread; it waits
    // on the network and the user without holding a thread, and the responder
    // travels with it and answers from wherever it ends.
    updates.spawn([check = updates.check_and_offer_update, responder = invocation.responder] {
        try {
            check([responder](Result<bool> outcome) {
                if (outcome)
                    responder.resolve(*outcome);
                else
                    responder.reject(outcome.error());
            });
        } catch (std::exception const& error) {
            responder.reject(error.what());
        } catch (...) {
            responder.reject("The update check failed");
        }
    });
}

void run(OwnCommand command, Invocation& invocation, CommandDependencies const& dependencies)
{
    auto const& printers = dependencies.printers;
    bool const printing_wired = printers.list_printer_names && printers.print_raw;
    switch (command) {
    case OwnCommand::ListPrinters:
    case OwnCommand::DefaultPrinter:
    case OwnCommand::PrintReceipt:
    case OwnCommand::OpenCashDrawer:
        if (!printing_wired)
            return invocation.responder.reject(std::string(printers_unavailable_text));
        break;
    case OwnCommand::CheckForUpdatesManual:
        return check_for_updates_manual(invocation, dependencies.updates);
    }

    switch (command) {
    case OwnCommand::ListPrinters:
        return list_printers(invocation, printers);
    case OwnCommand::DefaultPrinter:
        return default_printer(invocation, printers);
    case OwnCommand::PrintReceipt:
    case OwnCommand::OpenCashDrawer:
        return print_bytes(invocation, command_name(command), printers);
    case OwnCommand::CheckForUpdatesManual:
        break;
    }
}

}

std::optional<OwnCommand> match_command(std::string_view name)
{
    // Branch on the length first: most names that reach the dispatcher are
    // rejected without comparing a single byte.
    switch (name.size()) {
    case 13:
        if (name == "list_printers")
            return OwnCommand::ListPrinters;
        if (name == "print_receipt")
            return OwnCommand::PrintReceipt;
        return std::nullopt;
    case 15:
        if (name == "default_printer")
            return OwnCommand::DefaultPrinter;
        return std::nullopt;
    case 16:
        if (name == "open_cash_drawer")
            return OwnCommand::OpenCashDrawer;
        return std::nullopt;
    case 24:
        if (name == "check_for_updates_manual")
            return OwnCommand::CheckForUpdatesManual;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::string_view command_name(OwnCommand command)
{
    switch (command) {
    case OwnCommand::ListPrinters:
        return "list_printers";
    case OwnCommand::PrintReceipt:
        return "print_receipt";
    case OwnCommand::DefaultPrinter:
        return "default_printer";
    case OwnCommand::OpenCashDrawer:
        return "open_cash_drawer";
    case OwnCommand::CheckForUpdatesManual:
        return "check_for_updates_manual";
    }
    return {};
}

bool invoke_handler(Invocation& invocation, CommandDependencies const& dependencies)
{
    auto const command = match_command(invocation.command);
    if (!command)
        return false;

    // Every call gets exactly one answer: a surprise inside a command becomes
    // its error answer instead of escaping into the shell's event loop.
    try {
        run(*command, invocation, dependencies);
    } catch (std::exception const& error) {
        invocation.responder.reject(error.what());
    } catch (...) {
        invocation.responder.reject("Command " + invocation.command + " failed");
    }
    return true;
}

InvokeHandler make_invoke_handler(CommandDependencies dependencies)
{
    return [dependencies = std::move(dependencies)](Invocation& invocation) {
        return invoke_handler(invocation, dependencies);
    };
}

std::string command_not_found_text(std::string_view name)
{
    return "Command " + std::string(name) + " not found";
}

void dispatch_own_command(InvokeHandler const& handler, Invocation& invocation)
{
    if (!handler || !handler(invocation))
        invocation.responder.reject(command_not_found_text(invocation.command));
}

}
