#include <korvane/printers/fake_spooler.hpp>

#include <algorithm>

namespace korvane::printers {

char const* spooler_call_name(SpoolerCallKind kind)
{
    switch (kind) {
    case SpoolerCallKind::EnumPrinters: return "EnumPrintersW";
    case SpoolerCallKind::OpenPrinter: return "OpenPrinterW";
    case SpoolerCallKind::StartDocPrinter: return "StartDocPrinterW";
    case SpoolerCallKind::StartPagePrinter: return "StartPagePrinter";
    case SpoolerCallKind::WritePrinter: return "WritePrinter";
    case SpoolerCallKind::EndPagePrinter: return "EndPagePrinter";
    case SpoolerCallKind::EndDocPrinter: return "EndDocPrinter";
    case SpoolerCallKind::ClosePrinter: return "ClosePrinter";
    }
    return "?";
}

std::vector<std::string> FakeSpooler::call_names() const
{
    std::vector<std::string> names;
    names.reserve(m_calls.size());
    for (auto const& call : m_calls)
        names.emplace_back(spooler_call_name(call.kind));
    return names;
}

// The returned reference points into m_calls, so fill in extra fields at once; the next recorded
// call may reallocate the vector and leave it dangling.
SpoolerCall& FakeSpooler::record(SpoolerCallKind kind, SpoolerHandle handle, bool succeeded)
{
    SpoolerCall call;
    call.kind = kind;
    call.handle = handle;
    call.succeeded = succeeded;
    m_calls.push_back(std::move(call));
    return m_calls.back();
}

FakeSpooler::OpenPrinter* FakeSpooler::find_open(SpoolerHandle handle)
{
    auto it = std::find_if(m_open.begin(), m_open.end(), [&](auto const& open) { return open.handle == handle; });
    return it == m_open.end() ? nullptr : &*it;
}

FakeDocument* FakeSpooler::document_of(SpoolerHandle handle)
{
    auto* open = find_open(handle);
    // SIZE_MAX marks a handle that has not started a document. An index is stored rather than a
    // pointer because m_documents may reallocate as it grows.
    if (open == nullptr || open->document == SIZE_MAX)
        return nullptr;
    return &m_documents[open->document];
}

std::vector<PrinterInfo> FakeSpooler::enumerate_printers_impl()
{
    record(SpoolerCallKind::EnumPrinters, 0, true);
    return m_printers;
}

SpoolerHandle FakeSpooler::open_printer_impl(std::string const& system_name)
{
    // Like the real spoolers, the name counts only up to its first NUL.
    std::string const name(system_name.c_str());
    bool const listed = std::any_of(m_printers.begin(), m_printers.end(), [&](auto const& printer) { return printer.system_name == name; });
    bool const opens = listed && !unopenable.contains(name);
    // Zero means refusal, and a refusal uses up no number: if the next handle is 7, a failed open
    // returns 0 and the next success still gets 7.
    SpoolerHandle const handle = opens ? m_next_handle++ : 0;
    record(SpoolerCallKind::OpenPrinter, handle, opens).text = name;
    if (opens)
        m_open.push_back({ handle, name });
    return handle;
}

std::uint32_t FakeSpooler::start_doc_printer_impl(SpoolerHandle handle, DocumentInfo const& info)
{
    auto* open = find_open(handle);
    // Ending a document does not reset the index, so each handle can start only one document.
    bool const accepted = open != nullptr && open->document == SIZE_MAX && !refuse_documents.contains(open->name);
    std::uint32_t const job = accepted ? m_next_job++ : 0;
    auto& call = record(SpoolerCallKind::StartDocPrinter, handle, accepted);
    // Going through c_str() cuts the text at its first NUL, as for the printer name.
    call.text = info.document_name.c_str();
    call.data_type = info.data_type.c_str();
    if (accepted) {
        // Taken before the push, the size is the new document's index: with two documents stored,
        // the third lands at 2.
        open->document = m_documents.size();
        m_documents.push_back({ open->name, std::string(info.document_name.c_str()), std::string(info.data_type.c_str()), job, {}, false });
    }
    return job;
}

bool FakeSpooler::start_page_printer_impl(SpoolerHandle handle)
{
    auto* open = find_open(handle);
    auto* document = document_of(handle);
    // The counter advances on every attempt, even a refused one, so failing_start_pages selects by
    // overall call number across all handles.
    bool const fails = failing_start_pages.contains(m_start_pages++);
    bool const started = !fails && open != nullptr && document != nullptr && !open->in_page;
    record(SpoolerCallKind::StartPagePrinter, handle, started);
    if (started && open != nullptr && document != nullptr) {
        open->in_page = true;
        document->pages.emplace_back();
    }
    return started;
}

bool FakeSpooler::write_printer_impl(SpoolerHandle handle, std::span<const std::uint8_t> bytes, std::uint64_t& written)
{
    auto* open = find_open(handle);
    auto* document = document_of(handle);
    bool const ok = open != nullptr && document != nullptr && open->in_page && !document->pages.empty();
    // The bytes are logged even when the write is refused; only an accepted write reaches a page
    // and sets written.
    record(SpoolerCallKind::WritePrinter, handle, ok).bytes.assign(bytes.begin(), bytes.end());
    if (ok && document != nullptr) {
        auto& page = document->pages.back();
        page.insert(page.end(), bytes.begin(), bytes.end());
        written = bytes.size();
    }
    return ok;
}

bool FakeSpooler::end_page_printer_impl(SpoolerHandle handle)
{
    auto* open = find_open(handle);
    bool const ok = open != nullptr && open->in_page;
    record(SpoolerCallKind::EndPagePrinter, handle, ok);
    if (ok)
        open->in_page = false;
    return ok;
}

bool FakeSpooler::end_doc_printer_impl(SpoolerHandle handle)
{
    auto* document = document_of(handle);
    bool const ok = document != nullptr && !document->ended;
    record(SpoolerCallKind::EndDocPrinter, handle, ok);
    if (ok)
        document->ended = true;
    return ok;
}

bool FakeSpooler::close_printer_impl(SpoolerHandle handle)
{
    auto it = std::find_if(m_open.begin(), m_open.end(), [&](auto const& open) { return open.handle == handle; });
    bool const ok = it != m_open.end();
    record(SpoolerCallKind::ClosePrinter, handle, ok);
    // Only the open entry goes; its document stays in m_documents.
    if (ok)
        m_open.erase(it);
    return ok;
}

// Must run before the handle is closed, since the refusal is looked up by the open entry's name;
// an unknown handle just gets started_id back. This query is not logged.
std::uint32_t FakeSpooler::job_id_after_end_impl(SpoolerHandle handle, std::uint32_t started_id)
{
    auto* open = find_open(handle);
    if (open != nullptr && refuse_at_end.contains(open->name))
        return 0;
    return started_id;
}

}
