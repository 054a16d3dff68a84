#pragma once

// The CUPS spooler: the platform spooler on Linux, reached over IPP through
// libcups. Printer records and job calls follow the Windows spooler's meaning;
// cups_status_word holds the one table that maps CUPS states onto its bits.
//
// Each call asks cupsd afresh, in as few requests as the job sequence allows:
// a listing is one CUPS-Get-Printers; opening a printer is one
// Get-Printer-Attributes (a missing queue fails the open, a queue that rejects
// jobs fails the document start); the document goes as one Print-Job when it
// ends, holding every page, so a raw queue gets all bytes in one connection.

#include <korvane/printers/spooler.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::printers {

// IPP printer-state values.
enum class CupsPrinterState { Idle = 3, Processing = 4, Stopped = 5 };

// The Windows status word for a CUPS printer state and its
// printer-state-reasons keywords (severity suffixes -report, -warning and
// -error are ignored; unknown keywords add nothing).
std::uint32_t cups_status_word(CupsPrinterState state, std::vector<std::string> const& reasons);

// The CUPS document format for a spooler data type: "RAW" is CUPS' raw format,
// "TEXT" plain text, a MIME type passes unchanged and "" lets CUPS detect it.
// None for a data type that CUPS cannot take.
std::optional<std::string> cups_document_format(std::string_view data_type);

class CupsSpooler final : public Spooler {
public:
    // Talks to `server` (a host name or a domain-socket path) on `port`;
    // without them, to the server that libcups picks (CUPS_SERVER, client.conf).
    CupsSpooler();
    CupsSpooler(std::string server, int port);
    ~CupsSpooler() override;

private:
    std::vector<PrinterInfo> enumerate_printers_impl() override;
    SpoolerHandle open_printer_impl(std::string const& system_name) override;
    std::uint32_t start_doc_printer_impl(SpoolerHandle handle, DocumentInfo const& info) override;
    bool start_page_printer_impl(SpoolerHandle handle) override;
    bool write_printer_impl(SpoolerHandle handle, std::span<const std::uint8_t> bytes, std::uint64_t& written) override;
    bool end_page_printer_impl(SpoolerHandle handle) override;
    bool end_doc_printer_impl(SpoolerHandle handle) override;
    bool close_printer_impl(SpoolerHandle handle) override;
    std::uint32_t job_id_after_end_impl(SpoolerHandle handle, std::uint32_t started_id) override;

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}
