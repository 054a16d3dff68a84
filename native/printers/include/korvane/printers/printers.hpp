#pragma once

// The printer access layer: lists the installed printers and sends bytes to one
// of them as a single raw spooler job. Everything here is written once over the
// narrow `Spooler` interface (spooler.hpp); the platform's spooler (CUPS on
// Linux, the Windows spooler on Windows) answers the overloads without one.
//
// Thread: every call runs on the caller's thread and blocks it until the
// spooler has answered. Nothing is cached: each call asks the spooler anew.

#include <korvane/printers/printer_info.hpp>
#include <korvane/printers/printers_error.hpp>
#include <korvane/printers/spooler.hpp>
#include <korvane/result.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace korvane::printers {

// The document name of every job that the page's print commands start.
inline constexpr char receipt_job_name[] = "Korvane receipt";

// The one text both print commands fail with when no printer can be chosen.
inline constexpr char no_printer_message[] = "No printer selected and no printers installed";

// Settings of the Ghostscript conversion; an absent setting takes its default.
struct GhostscriptOptions {
    std::optional<std::string> program;
    std::optional<std::string> device;
    std::optional<std::uint32_t> dpi;
};

// The options of one print; read, never changed.
struct PrintJobOptions {
    // Document name shown in the queue; absent: the current time in milliseconds.
    std::optional<std::string> name;
    // Spooler settings as texts; "copies" and "document-format" are understood.
    std::vector<std::pair<std::string, std::string>> raw_properties;
    // Absent: the bytes reach the spooler exactly as given.
    std::optional<GhostscriptOptions> converter;
};

// Identifier of an accepted spooler job (never 0).
using JobId = std::uint64_t;

// Lists the installed printers in the spooler's order; never fails (an
// unreachable spooler lists none). The caller owns the list.
std::vector<PrinterInfo> enumerate_printers(Spooler& spooler);
std::vector<PrinterInfo> enumerate_printers();

// Consumes the list and answers each record's `name`, in order, unfiltered.
std::vector<std::string> collect_printer_names(std::vector<PrinterInfo> printers);

// The names of a fresh listing (`list_printers`).
std::vector<std::string> list_printer_names(Spooler& spooler);
std::vector<std::string> list_printer_names();

// The name of the first printer of a fresh listing, or none (`default_printer`).
// Deliberately not the system's default-printer setting.
std::optional<std::string> first_printer_name(Spooler& spooler);
std::optional<std::string> first_printer_name();

// Sends `bytes` unchanged as one raw job named "Korvane receipt" to the printer
// whose name equals `printer` byte for byte, or to the first listed printer when
// `printer` is absent. The error is the exact text the page receives: either
// `no_printer_message` or the debug text of a `PrintersError`.
Result<void> print_raw(Spooler& spooler, std::optional<std::string> const& printer, std::span<const std::uint8_t> bytes);
Result<void> print_raw(std::optional<std::string> const& printer, std::span<const std::uint8_t> bytes);

// Prints on the record's `system_name`; see `print_document`.
Result<JobId, PrintersError> print_document_entry(Spooler& spooler, PrinterInfo const& printer,
    std::span<const std::uint8_t> data, PrintJobOptions const& options);

// Converts the data first when the options ask for it (a failed conversion is
// returned unchanged and nothing reaches the spooler), then `print_raw_job`.
Result<JobId, PrintersError> print_document(Spooler& spooler, std::string const& system_name,
    std::span<const std::uint8_t> data, PrintJobOptions const& options);

// One spooler job: open, start the document, one page per copy each holding
// all of `data`, end, close. Answers the job identifier, or "OpenPrinterW
// failed" / "StartDocPrinterW failed" as a JobFailure. Failures after the
// document has started are not reported.
Result<JobId, PrintersError> print_raw_job(Spooler& spooler, std::string const& system_name,
    std::optional<std::string> const& job_name, std::span<const std::uint8_t> data,
    std::vector<std::pair<std::string, std::string>> const& raw_properties);

// Opens the printer for a job; the handle closes itself when dropped.
Result<PrinterHandle, PrintersError> open_printer(Spooler& spooler, std::string const& system_name);

// How the raw properties settle a job's copy count and data type.
struct RawJobSettings {
    std::int32_t copies { 1 };
    std::string data_type { "RAW" };
};
RawJobSettings settle_raw_properties(std::vector<std::pair<std::string, std::string>> const& raw_properties);

// Reads a "copies" value: an optional single sign, then ASCII digits only,
// within the signed 32-bit range. Anything else answers none.
std::optional<std::int32_t> parse_copies(std::string_view text);

// The document name used when a job has none: whole milliseconds since
// 1970-01-01 UTC in decimal, "0" for a clock set before that.
std::string millisecond_document_name();

// The conversion step of `print_document`: without a converter a copy of the
// document; with one, Ghostscript's output or a ConverterFailure.
Result<std::vector<std::uint8_t>, PrintersError> ghostscript_to_png(
    std::optional<GhostscriptOptions> const& converter, std::span<const std::uint8_t> document);

}
