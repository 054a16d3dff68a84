/*
 * Lists printers and sends raw bytes to one of them. Overloads without a Spooler pass
 * system_spooler() to those that take one, so both run the same logic. Listings are not kept
 * between calls.
 */
#include <korvane/printers/printers.hpp>

namespace korvane::printers {

std::vector<PrinterInfo> enumerate_printers(Spooler& spooler) { return spooler.enumerate_printers(); }

std::vector<PrinterInfo> enumerate_printers() { return enumerate_printers(system_spooler()); }

// Takes the vector by value so the names can be moved out of it. Listing order and duplicate names
// are kept.
std::vector<std::string> collect_printer_names(std::vector<PrinterInfo> printers)
{
    std::vector<std::string> names;
    names.reserve(printers.size());
    for (auto& printer : printers)
        names.push_back(std::move(printer.name));
    return names;
}

std::vector<std::string> list_printer_names(Spooler& spooler) { return collect_printer_names(enumerate_printers(spooler)); }

std::vector<std::string> list_printer_names() { return list_printer_names(system_spooler()); }

// First means first in the spooler's listing; is_default is not consulted. print_raw picks the
// same entry when no name is given.
std::optional<std::string> first_printer_name(Spooler& spooler)
{
    auto printers = enumerate_printers(spooler);
    if (printers.empty())
        return std::nullopt;
    return std::move(printers.front().name);
}

std::optional<std::string> first_printer_name() { return first_printer_name(system_spooler()); }

Result<void> print_raw(Spooler& spooler, std::optional<std::string> const& printer, std::span<const std::uint8_t> bytes)
{
    // Listed afresh on every call, so a printer added since the last command is seen.
    auto printers = enumerate_printers(spooler);

    // Exact bytes only: no trimming or case folding, and no fallback to another
    // printer when the named one is missing.
    PrinterInfo const* chosen = nullptr;
    // Only an absent name selects the first printer. An empty string is a name like any other and
    // must match exactly.
    if (!printer) {
        if (!printers.empty())
            chosen = &printers.front();
    } else {
        for (auto const& candidate : printers) {
            // If two printers share a name, the earlier one is used. The pointer stays valid
            // because printers is not changed afterwards.
            if (candidate.name == *printer) {
                chosen = &candidate;
                break;
            }
        }
    }
    if (chosen == nullptr)
        return make_error(no_printer_message);

    PrintJobOptions const options { std::string(receipt_job_name), {}, std::nullopt };
    auto const result = print_document_entry(spooler, *chosen, bytes, options);
    // The error is flattened to its debug text, so the failure kind and backtrace reach the caller
    // only as part of the message.
    if (!result)
        return make_error(result.error().debug_text());
    return {};
}

Result<void> print_raw(std::optional<std::string> const& printer, std::span<const std::uint8_t> bytes)
{
    return print_raw(system_spooler(), printer, bytes);
}

}
