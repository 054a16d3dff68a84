#pragma once

// A spooler for tests: it lists the printers it is given, accepts or refuses
// what it is told to, and records every call in order so a test can assert
// the exact sequence a job made. Also holds the documents it received.

#include <korvane/printers/spooler.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace korvane::printers {

enum class SpoolerCallKind {
    EnumPrinters,
    OpenPrinter,
    StartDocPrinter,
    StartPagePrinter,
    WritePrinter,
    EndPagePrinter,
    EndDocPrinter,
    ClosePrinter,
};

char const* spooler_call_name(SpoolerCallKind kind);

struct SpoolerCall {
    SpoolerCallKind kind { SpoolerCallKind::EnumPrinters };
    SpoolerHandle handle { 0 };
    // OpenPrinter: the printer's name; StartDocPrinter: the document name.
    std::string text;
    // StartDocPrinter: the data type.
    std::string data_type;
    // WritePrinter: the bytes handed over.
    std::vector<std::uint8_t> bytes;
    bool succeeded { true };
};

// One document as the fake spooler received it.
struct FakeDocument {
    std::string printer;
    std::string document_name;
    std::string data_type;
    std::uint32_t job_id { 0 };
    std::vector<std::vector<std::uint8_t>> pages;
    bool ended { false };
};

class FakeSpooler final : public Spooler {
public:
    FakeSpooler() = default;
    explicit FakeSpooler(std::vector<PrinterInfo> printers) : m_printers(std::move(printers)) {}

    // What the spooler lists and can open (by `system_name`).
    std::vector<PrinterInfo>& printers() { return m_printers; }
    // Printers that are listed but cannot be opened.
    std::set<std::string> unopenable;
    // Printers that open but refuse to start a document.
    std::set<std::string> refuse_documents;
    // Printers that, like CUPS, create the job only when the document ends,
    // and refuse it then.
    std::set<std::string> refuse_at_end;
    // Zero-based indexes of StartPagePrinter calls (counted over the spooler's
    // life) that fail.
    std::set<std::size_t> failing_start_pages;

    std::vector<SpoolerCall> const& calls() const { return m_calls; }
    // The call sequence as names, e.g. "OpenPrinterW", "StartDocPrinterW".
    std::vector<std::string> call_names() const;
    std::vector<FakeDocument> const& documents() const { return m_documents; }
    // Handles opened and not yet closed.
    std::size_t open_handles() const { return m_open.size(); }
    void clear_calls() { m_calls.clear(); }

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

    FakeDocument* document_of(SpoolerHandle handle);
    SpoolerCall& record(SpoolerCallKind kind, SpoolerHandle handle, bool succeeded);

    struct OpenPrinter {
        SpoolerHandle handle;
        std::string name;
        std::size_t document { SIZE_MAX };
        bool in_page { false };
    };
    OpenPrinter* find_open(SpoolerHandle handle);

    std::vector<PrinterInfo> m_printers;
    std::vector<SpoolerCall> m_calls;
    std::vector<FakeDocument> m_documents;
    std::vector<OpenPrinter> m_open;
    SpoolerHandle m_next_handle { 0x100 };
    std::uint32_t m_next_job { 1 };
    std::size_t m_start_pages { 0 };
};

}
