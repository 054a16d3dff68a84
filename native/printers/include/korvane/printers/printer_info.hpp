#pragma once

// One record per installed printer, and how a record is filled from what a
// spooler says about a printer. The state rules and the status-bit names are
// those of the Windows spooler; other spoolers map their own states onto the
// same bits first, so `state` and `state_reasons` mean the same everywhere.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::printers {

enum class PrinterState { Ready, Offline, Paused, Printing, Unknown };

// Field order is part of the contract: callers and tests build records in it.
struct PrinterInfo {
    std::string name;
    std::string system_name;
    std::string driver_name;
    std::string empty_text;
    std::string port_name;
    std::string processor;
    std::string data_type;
    std::string description;
    std::string location;
    std::vector<std::string> state_reasons;
    bool is_default { false };
    bool is_shared { false };
    PrinterState state { PrinterState::Unknown };

    bool operator==(PrinterInfo const&) const = default;
};

struct PrinterStateName {
    std::uint32_t mask;
    char const* name;
};

// Windows printer status bits and their names, in reporting order.
inline constexpr std::array<PrinterStateName, 26> printer_state_names { {
    { 0x0, "ready" },
    { 0x1, "paused" },
    { 0x2, "error" },
    { 0x4, "pending_deletion" },
    { 0x8, "paper_jam" },
    { 0x10, "paper_out" },
    { 0x20, "manual_feed" },
    { 0x40, "paper_problem" },
    { 0x80, "offline" },
    { 0x100, "io_active" },
    { 0x200, "busy" },
    { 0x400, "printing" },
    { 0x800, "output_bin_full" },
    { 0x1000, "not_available" },
    { 0x2000, "waiting" },
    { 0x4000, "processing" },
    { 0x8000, "initializing" },
    { 0x10000, "warming_up" },
    { 0x20000, "toner_low" },
    { 0x40000, "no_toner" },
    { 0x80000, "page_punt" },
    { 0x100000, "user_intervention" },
    { 0x200000, "out_of_memory" },
    { 0x400000, "door_open" },
    { 0x800000, "server_unknown" },
    { 0x1000000, "power_save" },
} };

// The names of the table rows whose mask shares a bit with `status`, in table
// order; empty when none does.
std::vector<std::string> collect_state_reasons(std::uint32_t status);

// What a spooler tells about one printer. Each query leaves the source as it
// is and hands out a new value.
class PrinterRecordSource {
public:
    virtual ~PrinterRecordSource() = default;
    virtual std::string printer_queue_name() const = 0;
    virtual bool is_default_printer() const = 0;
    virtual std::string printer_system_name() const = 0;
    virtual std::string printer_driver_name() const = 0;
    virtual bool printer_is_shared() const = 0;
    virtual std::string printer_empty_text() const = 0;
    virtual std::string printer_location() const = 0;
    virtual std::uint32_t printer_status() const = 0;
    virtual std::vector<std::string> printer_state_reasons() const = 0;
    virtual std::string printer_port_name() const = 0;
    virtual std::string printer_processor() const = 0;
    virtual std::string printer_description() const = 0;
    virtual std::string printer_data_type() const = 0;

protected:
    PrinterRecordSource() = default;
    PrinterRecordSource(PrinterRecordSource const&) = default;
    PrinterRecordSource& operator=(PrinterRecordSource const&) = default;
};

// Fills a new record from the source, deriving `state` from the status word
// and the reasons (an empty reason list becomes "none").
PrinterInfo printer_info_from_win32(PrinterRecordSource const& source);

// The overall state for a status word and its joined reason names.
PrinterState derive_printer_state(std::uint32_t status, std::string_view joined_reasons);

// A NUL-terminated UTF-16 text as UTF-8; null gives the empty text, and each
// unpaired surrogate becomes U+FFFD.
std::string wide_to_string(char16_t const* text);
#if defined(_WIN32)
std::string wide_to_string(wchar_t const* text);
#endif

// UTF-8 as UTF-16 without a terminator; each malformed sequence becomes
// U+FFFD. A NUL inside the text is kept, so a C-string reader sees it end there.
std::u16string string_to_wide(std::string_view text);

char const* printer_state_name(PrinterState state);

}
