#pragma once

// The narrow seam between the printer access layer and a platform's print
// spooler. Its calls follow the Windows spooler's job sequence (open, start a
// document, pages of writes, end, close), which every implementation maps onto
// its own system: Win32 (win32.spooler.cpp), CUPS (cups.spooler.cpp) and a fake
// that records each call for tests (fake_spooler.hpp).
//
// Texts are UTF-8. A spooler sees a text only up to its first NUL.
// Thread: the caller's; every call blocks until the spooler answers.

#include <korvane/printers/printer_info.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvane::printers {

// An open printer as the spooler knows it; 0 is never a valid handle.
using SpoolerHandle = std::uintptr_t;

struct DocumentInfo {
    std::string document_name;
    // No output file: jobs always go to the printer.
    std::string data_type;
};

class Spooler {
public:
    virtual ~Spooler() = default;
    Spooler(Spooler const&) = delete;
    Spooler& operator=(Spooler const&) = delete;

    // The printers of this computer and the user's connections, in the
    // spooler's order; empty when the spooler cannot be reached.
    std::vector<PrinterInfo> enumerate_printers() { return enumerate_printers_impl(); }
    // A handle, or 0 when the printer cannot be opened.
    SpoolerHandle open_printer(std::string const& system_name) { return open_printer_impl(system_name); }
    // The job identifier, or 0 when the spooler refuses the document.
    std::uint32_t start_doc_printer(SpoolerHandle handle, DocumentInfo const& info) { return start_doc_printer_impl(handle, info); }
    bool start_page_printer(SpoolerHandle handle) { return start_page_printer_impl(handle); }
    // `written` receives the number of bytes the spooler took.
    bool write_printer(SpoolerHandle handle, std::span<const std::uint8_t> bytes, std::uint64_t& written)
    {
        written = 0;
        return write_printer_impl(handle, bytes, written);
    }
    bool end_page_printer(SpoolerHandle handle) { return end_page_printer_impl(handle); }
    bool end_doc_printer(SpoolerHandle handle) { return end_doc_printer_impl(handle); }
    bool close_printer(SpoolerHandle handle) { return close_printer_impl(handle); }
    // The identifier of the job once its document has ended. The Windows
    // spooler numbers a job when it starts and answers `started_id`; a spooler
    // that takes the whole document in one request (CUPS) only knows the
    // number afterwards, and answers 0 when it refused the job at that point.
    std::uint32_t job_id_after_end(SpoolerHandle handle, std::uint32_t started_id) { return job_id_after_end_impl(handle, started_id); }

protected:
    Spooler() = default;

    virtual std::vector<PrinterInfo> enumerate_printers_impl() = 0;
    virtual SpoolerHandle open_printer_impl(std::string const& system_name) = 0;
    virtual std::uint32_t start_doc_printer_impl(SpoolerHandle handle, DocumentInfo const& info) = 0;
    virtual bool start_page_printer_impl(SpoolerHandle handle) = 0;
    virtual bool write_printer_impl(SpoolerHandle handle, std::span<const std::uint8_t> bytes, std::uint64_t& written) = 0;
    virtual bool end_page_printer_impl(SpoolerHandle handle) = 0;
    virtual bool end_doc_printer_impl(SpoolerHandle handle) = 0;
    virtual bool close_printer_impl(SpoolerHandle handle) = 0;
    virtual std::uint32_t job_id_after_end_impl(SpoolerHandle, std::uint32_t started_id) { return started_id; }
};

// The platform's spooler: CUPS on Linux, the Windows spooler on Windows.
// One object per process, safe to use from any one thread at a time.
Spooler& system_spooler();

// An open printer. Closes itself (ClosePrinter) when dropped, unless closed before.
class PrinterHandle {
public:
    PrinterHandle(Spooler& spooler, SpoolerHandle handle) : m_spooler(&spooler), m_handle(handle) {}
    PrinterHandle(PrinterHandle&& other) noexcept : m_spooler(other.m_spooler), m_handle(other.m_handle) { other.m_handle = 0; }
    PrinterHandle& operator=(PrinterHandle&& other) noexcept
    {
        if (this != &other) {
            close();
            m_spooler = other.m_spooler;
            m_handle = other.m_handle;
            other.m_handle = 0;
        }
        return *this;
    }
    PrinterHandle(PrinterHandle const&) = delete;
    PrinterHandle& operator=(PrinterHandle const&) = delete;
    ~PrinterHandle() { close(); }

    SpoolerHandle get() const { return m_handle; }
    Spooler& spooler() const { return *m_spooler; }
    void close()
    {
        if (m_handle != 0) {
            auto handle = m_handle;
            m_handle = 0;
            m_spooler->close_printer(handle);
        }
    }

private:
    Spooler* m_spooler;
    SpoolerHandle m_handle;
};

}
