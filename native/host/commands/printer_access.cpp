/*
 * Wraps the printer layer's list and raw-print functions in the two callables of a PrinterAccess,
 * either bound by reference to a given spooler or through the overloads that take no spooler.
 */
#include <korvane/commands/printer_access.hpp>
#include <korvane/printers/printers.hpp>

namespace korvane::commands {

PrinterAccess printer_access(printers::Spooler& spooler)
{
    return PrinterAccess {
        [&spooler] { return printers::list_printer_names(spooler); },
        [&spooler](std::optional<std::string> const& printer, std::span<std::uint8_t const> bytes) {
            return printers::print_raw(spooler, printer, bytes);
        },
    };
}

PrinterAccess platform_printer_access()
{
    return PrinterAccess {
        [] { return printers::list_printer_names(); },
        [](std::optional<std::string> const& printer, std::span<std::uint8_t const> bytes) {
            return printers::print_raw(printer, bytes);
        },
    };
}

}
