#include <korvane/printers/printers.hpp>

#include <chrono>
#include <limits>

namespace korvane::printers {

std::optional<std::int32_t> parse_copies(std::string_view text)
{
    std::size_t position = 0;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        position = 1;
    }
    if (position == text.size())
        return std::nullopt;

    // Accumulate the magnitude with a cap so long runs of digits cannot wrap.
    constexpr std::int64_t limit = std::int64_t { std::numeric_limits<std::int32_t>::max() } + 1;
    std::int64_t magnitude = 0;
    for (; position < text.size(); ++position) {
        char const c = text[position];
        if (c < '0' || c > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit)
            return std::nullopt;
    }
    std::int64_t const value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

RawJobSettings settle_raw_properties(std::vector<std::pair<std::string, std::string>> const& raw_properties)
{
    RawJobSettings settings;
    for (auto const& [key, value] : raw_properties) {
        if (key == "copies") {
            // An unreadable count leaves the earlier one in force.
            if (auto copies = parse_copies(value))
                settings.copies = *copies;
        } else if (key == "document-format") {
            settings.data_type = value;
        }
    }
    return settings;
}

std::string millisecond_document_name()
{
    auto const since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto const milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    if (milliseconds <= 0)
        return "0";
    return std::to_string(milliseconds);
}

Result<PrinterHandle, PrintersError> open_printer(Spooler& spooler, std::string const& system_name)
{
    auto const handle = spooler.open_printer(system_name);
    if (handle == 0)
        return Error { PrintersError::make("OpenPrinterW failed", PrinterFailureKind::JobFailure) };
    return PrinterHandle { spooler, handle };
}

namespace {

// A started document is ended on every path, also when something throws
// between the start and the regular end.
class StartedDocument {
public:
    StartedDocument(Spooler& spooler, SpoolerHandle handle) : m_spooler(spooler), m_handle(handle) {}
    StartedDocument(StartedDocument const&) = delete;
    StartedDocument& operator=(StartedDocument const&) = delete;
    ~StartedDocument() { end(); }

    void end()
    {
        if (!m_ended) {
            m_ended = true;
            m_spooler.end_doc_printer(m_handle);
        }
    }

private:
    Spooler& m_spooler;
    SpoolerHandle m_handle;
    bool m_ended { false };
};

}

Result<JobId, PrintersError> print_raw_job(Spooler& spooler, std::string const& system_name,
    std::optional<std::string> const& job_name, std::span<const std::uint8_t> data,
    std::vector<std::pair<std::string, std::string>> const& raw_properties)
{
    auto opened = open_printer(spooler, system_name);
    if (!opened)
        return Error { std::move(opened).error() };
    PrinterHandle printer = std::move(opened).value();

    auto const settings = settle_raw_properties(raw_properties);
    DocumentInfo const info { job_name ? *job_name : millisecond_document_name(), settings.data_type };

    auto const job = spooler.start_doc_printer(printer.get(), info);
    if (job == 0) {
        // Nothing was started, so there is nothing to end; only the handle goes.
        printer.close();
        return Error { PrintersError::make("StartDocPrinterW failed", PrinterFailureKind::JobFailure) };
    }

    {
        StartedDocument document(spooler, printer.get());
        for (std::int32_t copy = 0; copy < settings.copies; ++copy) {
            // A page the spooler will not start is skipped; the job goes on.
            if (!spooler.start_page_printer(printer.get()))
                continue;
            std::uint64_t written = 0;
            spooler.write_printer(printer.get(), data, written);
            spooler.end_page_printer(printer.get());
        }
        document.end();
    }
    // A spooler that creates the job only with its document (CUPS) may refuse
    // it there; that is the refusal the Windows spooler gives at the start.
    auto const settled = spooler.job_id_after_end(printer.get(), job);
    printer.close();
    if (settled == 0)
        return Error { PrintersError::make("StartDocPrinterW failed", PrinterFailureKind::JobFailure) };
    return JobId { settled };
}

Result<JobId, PrintersError> print_document(Spooler& spooler, std::string const& system_name,
    std::span<const std::uint8_t> data, PrintJobOptions const& options)
{
    if (!options.converter)
        return print_raw_job(spooler, system_name, options.name, data, options.raw_properties);

    // A document that was meant to be converted is never printed unconverted.
    auto converted = ghostscript_to_png(options.converter, data);
    if (!converted)
        return Error { std::move(converted).error() };
    auto const bytes = std::move(converted).value();
    return print_raw_job(spooler, system_name, options.name, bytes, options.raw_properties);
}

Result<JobId, PrintersError> print_document_entry(Spooler& spooler, PrinterInfo const& printer,
    std::span<const std::uint8_t> data, PrintJobOptions const& options)
{
    return print_document(spooler, printer.system_name, data, options);
}

}
