/*
 * Carries the spooler job sequence over to CUPS through IPP requests made with libcups. Listing
 * asks cupsd for its queues, parses the answer into attribute records and passes each through an
 * adapter to the shared record filler. Printing opens a queue under a numbered handle, gathers the
 * written bytes in memory and submits them when the document ends, so a refusal by cupsd can
 * surface that late. The handle's entry holds the connection, the progress flags and the final job
 * number, which has to be asked for before the handle is closed.
 */
#include <korvane/printers/cups_spooler.hpp>
#include <korvane/printers/printer_info.hpp>

#include <cups/cups.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unordered_map>

namespace korvane::printers {

namespace {

// CUPS printer-state-reasons keywords (without severity suffix) and the
// Windows status bits they stand for. The one place this mapping lives.
struct CupsReasonBits {
    // Compared exactly and case-sensitively, after the severity suffix has been cut off.
    std::string_view keyword;
    // ORed into the status word, so these values must be masks from printer_state_names for
    // collect_state_reasons to find a name for them.
    std::uint32_t bits;
};

// Several keywords may share a bit: media-empty and media-needed both give 0x10 and are reported
// once as paper_out. A keyword without a row adds nothing to the status. The array size has to
// grow with the table, as surplus rows do not compile.
constexpr std::array<CupsReasonBits, 21> cups_reason_bits { {
    { "paused", 0x1 },
    { "media-jam", 0x8 },
    { "media-empty", 0x10 },
    { "media-needed", 0x10 },
    { "input-tray-missing", 0x40 },
    { "offline", 0x80 },
    { "timed-out", 0x80 },
    { "output-area-full", 0x800 },
    { "shutdown", 0x1000 },
    { "connecting-to-device", 0x2000 },
    { "toner-low", 0x20000 },
    { "marker-supply-low", 0x20000 },
    { "toner-empty", 0x40000 },
    { "marker-supply-empty", 0x40000 },
    { "spool-area-full", 0x200000 },
    { "door-open", 0x400000 },
    { "cover-open", 0x400000 },
    { "interlock-open", 0x400000 },
    { "cups-missing-filter", 0x2 },
    { "cups-insecure-filter", 0x2 },
    { "fuser-under-temp", 0x10000 },
} };

// Cuts at most one severity suffix, so "toner-low-warning" becomes "toner-low". The result is a
// view into the argument and must not outlive it.
std::string_view without_severity(std::string_view keyword)
{
    for (std::string_view suffix : { "-report", "-warning", "-error" }) {
        // The strict size comparison keeps a text that consists of nothing but a suffix, so the
        // result is never empty unless the input was.
        if (keyword.size() > suffix.size() && keyword.substr(keyword.size() - suffix.size()) == suffix)
            return keyword.substr(0, keyword.size() - suffix.size());
    }
    return keyword;
}

// Folds A to Z only, so the outcome does not depend on the locale and UTF-8 bytes must match
// exactly. The size check comes first because std::equal reads as many characters from b as a has.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// cupsd refuses names with these, so such a name can never open a queue; we
// refuse them before they reach a request path.
bool is_possible_queue_name(std::string_view name)
{
    // The limit counts bytes, not characters, so a name with multi-byte UTF-8 letters reaches it
    // sooner.
    if (name.empty() || name.size() > 127)
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed,
        // and the test against 0x20 would reject every non-ASCII name.
        auto const byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == '?' || c == '#' || c == '\'' || c == '"' || c == '%';
    });
}

// Encodes byte by byte, leaving only ASCII letters, digits and - . _ ~ as they are. An @ (0x40)
// becomes %40, and a two-byte UTF-8 letter such as C3 BC becomes %C3%BC.
std::string percent_encoded(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        auto const byte = static_cast<unsigned char>(c);
        bool const unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
            || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            // The high four bits give the first digit and the low four the second; byte being
            // unsigned keeps both indexes within 0 to 15.
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    return out;
}

// Lets a unique_ptr own the connection, so each early return closes it; a null connection is never
// passed to the deleter.
struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
using HttpConnection = std::unique_ptr<http_t, HttpClose>;

// Frees IPP messages on scope exit. Requests handed to cupsDoRequest must be released from their
// owner first, because that call frees them itself.
struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppMessage = std::unique_ptr<ipp_t, IppDelete>;

// cupsLastError holds the outcome of the latest libcups request, so this has to run straight after
// the request it judges. Successful IPP codes all lie below the redirection range, which lets "ok,
// but attributes were ignored" count as success.
bool request_succeeded(ipp_t const* response)
{
    return response != nullptr && cupsLastError() < IPP_STATUS_REDIRECTION_OTHER_SITE;
}

// One printer as CUPS-Get-Printers describes it.
struct CupsPrinterAttributes {
    std::string name;
    std::string make_and_model;
    std::string device_uri;
    std::string info;
    std::string location;
    std::string document_format;
    bool shared { false };
    // The server's own choice, taken from a bit of printer-type. It decides the default only while
    // the user's setting names no listed queue.
    bool server_default { false };
    CupsPrinterState state { CupsPrinterState::Idle };
    std::vector<std::string> reasons;
};

// Presents one CUPS record through the interface that printer_info_from_win32 reads. The status
// word is worked out once on construction, so the status and the reason names drawn from it agree.
class CupsPrinterEntry final : public PrinterRecordSource {
public:
    CupsPrinterEntry(CupsPrinterAttributes const& attributes, bool is_default)
        : m_attributes(attributes)
        , m_is_default(is_default)
        , m_status(cups_status_word(attributes.state, attributes.reasons))
    {
    }

    std::string printer_queue_name() const override { return m_attributes.name; }
    bool is_default_printer() const override { return m_is_default; }
    std::string printer_system_name() const override { return m_attributes.name; }
    std::string printer_driver_name() const override { return m_attributes.make_and_model; }
    bool printer_is_shared() const override { return m_attributes.shared; }
    std::string printer_empty_text() const override { return {}; }
    std::string printer_location() const override { return m_attributes.location; }
    std::uint32_t printer_status() const override { return m_status; }
    // The names come from the mapped bits, not from the CUPS keywords, so callers see the same
    // vocabulary as on Windows.
    std::vector<std::string> printer_state_reasons() const override { return collect_state_reasons(m_status); }
    // cupsd hands out the device URI with any credentials already removed.
    std::string printer_port_name() const override { return m_attributes.device_uri; }
    // CUPS has no print processor; its filters are chosen per job.
    std::string printer_processor() const override { return {}; }
    std::string printer_description() const override { return m_attributes.info; }
    std::string printer_data_type() const override { return m_attributes.document_format; }

private:
    // Held by reference, so the attribute record has to outlive this object;
    // enumerate_printers_impl keeps its list alive while each temporary entry is read.
    CupsPrinterAttributes const& m_attributes;
    bool m_is_default;
    std::uint32_t m_status;
};

std::string text_of(ipp_attribute_t* attribute)
{
    // Takes the first value only. A null result becomes the empty text, since building a
    // std::string from null is undefined.
    char const* value = ippGetString(attribute, 0, nullptr);
    return value != nullptr ? value : "";
}

// Cuts the flat attribute list of a response into printers. Attributes collect in one record until
// a separator or an attribute of another group closes it, and the records keep the order of the
// response.
std::vector<CupsPrinterAttributes> printers_of(ipp_t* response)
{
    std::vector<CupsPrinterAttributes> printers;
    CupsPrinterAttributes current;
    bool in_printer = false;
    auto finish = [&] {
        // A printer without a name cannot be chosen or opened.
        if (in_printer && !current.name.empty())
            printers.push_back(std::move(current));
        // The record may just have been moved from, so it is reset completely; otherwise reasons
        // or flags could carry over to the next printer.
        current = {};
        in_printer = false;
    };

    for (ipp_attribute_t* attribute = ippFirstAttribute(response); attribute != nullptr; attribute = ippNextAttribute(response)) {
        char const* name = ippGetName(attribute);
        // libcups marks the border between two groups with a nameless attribute. Finishing
        // repeatedly is harmless, because in_printer is already false the second time.
        if (name == nullptr || ippGetGroupTag(attribute) != IPP_TAG_PRINTER) {
            finish();
            continue;
        }
        in_printer = true;
        std::string_view const key(name);
        if (key == "printer-name")
            current.name = text_of(attribute);
        else if (key == "printer-make-and-model")
            current.make_and_model = text_of(attribute);
        else if (key == "device-uri")
            current.device_uri = text_of(attribute);
        else if (key == "printer-info")
            current.info = text_of(attribute);
        else if (key == "printer-location")
            current.location = text_of(attribute);
        else if (key == "document-format-default")
            current.document_format = text_of(attribute);
        else if (key == "printer-is-shared")
            current.shared = ippGetBoolean(attribute, 0) != 0;
        else if (key == "printer-type")
            current.server_default = (ippGetInteger(attribute, 0) & CUPS_PRINTER_DEFAULT) != 0;
        else if (key == "printer-state")
            current.state = static_cast<CupsPrinterState>(ippGetInteger(attribute, 0));
        else if (key == "printer-state-reasons") {
            // This attribute holds a list, so all its values are read, unlike the single-valued
            // ones above.
            for (int i = 0; i < ippGetCount(attribute); ++i) {
                if (char const* reason = ippGetString(attribute, i, nullptr))
                    current.reasons.emplace_back(reason);
            }
        }
    }
    // The last printer need not be followed by a separator, so it is stored here.
    finish();
    return printers;
}

// The "Default" line of an lpoptions file, without its instance.
std::optional<std::string> lpoptions_default(std::string const& path)
{
    // A missing or unreadable file needs no check: the first getline fails and the answer is none.
    std::ifstream file(path);
    std::optional<std::string> found;
    std::string line;
    while (std::getline(file, line)) {
        constexpr std::string_view keyword = "default ";
        // The keyword includes its trailing space, so a line must be longer than 8 characters and
        // start with "default " in any letter case.
        if (line.size() <= keyword.size() || !equals_ignoring_ascii_case(std::string_view(line).substr(0, keyword.size()), keyword))
            continue;
        auto name = line.substr(keyword.size());
        // Ends the name at a blank, tab or slash: "Default office/draft copies=2" yields "office".
        // When none of them occurs, find_first_of gives npos and the whole rest is kept.
        name = name.substr(0, name.find_first_of(" \t/"));
        // A later Default line replaces an earlier one, while a line without a name leaves the
        // earlier one standing.
        if (!name.empty())
            found = name;
    }
    return found;
}

// The user's default destination as libcups settles it: the LPDEST or PRINTER
// variable, then the user's and the system's lpoptions, then the server's own.
std::optional<std::string> user_default_destination()
{
    // The part from the slash on names an instance and is dropped, so "lab/draft" gives "lab".
    // Without a slash, find returns npos and the text stays whole.
    if (char const* lpdest = std::getenv("LPDEST"); lpdest != nullptr && lpdest[0] != '\0')
        return std::string(lpdest).substr(0, std::string(lpdest).find('/'));
    // The value "lp" is passed over and the search goes on to the lpoptions files.
    if (char const* printer = std::getenv("PRINTER"); printer != nullptr && printer[0] != '\0' && std::strcmp(printer, "lp") != 0)
        return std::string(printer).substr(0, std::string(printer).find('/'));
    if (char const* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        if (auto found = lpoptions_default(std::string(home) + "/.cups/lpoptions"))
            return found;
    }
    // An unset or empty CUPS_SERVERROOT falls back to /etc/cups.
    char const* server_root = std::getenv("CUPS_SERVERROOT");
    return lpoptions_default(std::string(server_root != nullptr && server_root[0] != '\0' ? server_root : "/etc/cups") + "/lpoptions");
}

}

// Merges the queue state and its reasons into one Windows-style word. Processing with
// "toner-low-warning" gives 0x400 | 0x20000 = 0x20400, which collect_state_reasons names printing
// and toner_low. Idle adds no bit, and repeated reasons change nothing because the bits are ORed.
std::uint32_t cups_status_word(CupsPrinterState state, std::vector<std::string> const& reasons)
{
    std::uint32_t status = 0;
    if (state == CupsPrinterState::Stopped)
        status |= 0x1; // paused
    else if (state == CupsPrinterState::Processing)
        status |= 0x400; // printing
    for (auto const& reason : reasons) {
        auto const keyword = without_severity(reason);
        for (auto const& row : cups_reason_bits) {
            if (row.keyword == keyword)
                status |= row.bits;
        }
    }
    return status;
}

// Translates a Windows data type to a MIME type. An empty type stays empty, which makes print_job
// leave the format out of its request; text with a slash passes through as a MIME type already.
// Anything else, such as "EMF", answers none, and the document is refused.
std::optional<std::string> cups_document_format(std::string_view data_type)
{
    if (equals_ignoring_ascii_case(data_type, "RAW"))
        return std::string("application/vnd.cups-raw");
    if (equals_ignoring_ascii_case(data_type, "TEXT"))
        return std::string("text/plain");
    if (data_type.empty() || data_type.find('/') != std::string_view::npos)
        return std::string(data_type);
    return std::nullopt;
}

// Keeps the server setting and the open printers. Handles are keys of the map, so an unknown or
// closed handle is recognised by lookup instead of being dereferenced.
struct CupsSpooler::Impl {
    // Absent means that libcups' configured server and port are used; port counts only when this
    // is set.
    std::optional<std::string> server;
    int port { 0 };

    // One open printer and the job being put together on it. The document
    // travels to cupsd in a single Print-Job request when it ends; whether
    // cupsd would take a job at all is settled when the printer is opened.
    struct OpenQueue {
        HttpConnection http;
        std::string resource;
        std::string printer_uri;
        bool accepting { false };
        // The flags move one way: started, then ended, and neither is reset. A handle therefore
        // carries one document, while in_page may switch on and off between those two points.
        bool started { false };
        bool ended { false };
        bool in_page { false };
        int job_id { 0 };
        std::string document_name;
        std::string document_format;
        std::vector<std::uint8_t> data;
    };
    std::unordered_map<SpoolerHandle, OpenQueue> queues;
    // Starts at 1 because 0 means failure to callers, and counts up so that a closed handle's
    // number is not given out to the next printer.
    SpoolerHandle next_handle { 1 };

    HttpConnection connect() const
    {
        char const* host = server ? server->c_str() : cupsServer();
        int const ipp_port = server ? port : ippPort();
        // Blocks for up to 30000 ms while connecting and answers null on failure, so callers must
        // test the result before use.
        return HttpConnection(httpConnect2(host, ipp_port, nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr));
    }

    // The pointer stays valid while other handles are added, but not after this handle is closed.
    OpenQueue* find(SpoolerHandle handle)
    {
        auto it = queues.find(handle);
        return it == queues.end() ? nullptr : &it->second;
    }

    IppMessage printer_request(ipp_op_t operation, OpenQueue const& queue) const
    {
        IppMessage request(ippNewRequest(operation));
        ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, queue.printer_uri.c_str());
        ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        return request;
    }

    // Needs queue.job_id to be set already, since the printer URI and the job number together
    // identify the job.
    IppMessage job_request(ipp_op_t operation, OpenQueue const& queue) const
    {
        IppMessage request(ippNewRequest(operation));
        ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, queue.printer_uri.c_str());
        ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", queue.job_id);
        ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        return request;
    }

    static int job_id_of(ipp_t* response)
    {
        ipp_attribute_t* job_id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
        return job_id != nullptr ? ippGetInteger(job_id, 0) : 0;
    }

    // The whole document in one request; answers the job's id, or 0.
    int print_job(OpenQueue& queue) const
    {
        // cupsSendRequest does not free the request, so ownership stays here, unlike in the
        // cupsDoRequest calls.
        IppMessage request = printer_request(IPP_OP_PRINT_JOB, queue);
        ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, queue.document_name.c_str());
        if (!queue.document_format.empty())
            ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, queue.document_format.c_str());

        // Chunked: libcups' fixed-length form does not reach cupsd intact.
        http_status_t status = cupsSendRequest(queue.http.get(), request.get(), queue.resource.c_str(), CUPS_LENGTH_VARIABLE);
        std::size_t offset = 0;
        // Sends at most 1048576 bytes at a time: 2500000 bytes go out as 1048576, 1048576 and
        // 402848. Any status other than CONTINUE ends the loop, and the job then counts as
        // refused.
        while (status == HTTP_STATUS_CONTINUE && offset < queue.data.size()) {
            std::size_t const chunk = std::min<std::size_t>(queue.data.size() - offset, 1 << 20);
            status = cupsWriteRequestData(queue.http.get(), reinterpret_cast<char const*>(queue.data.data() + offset), chunk);
            offset += chunk;
        }
        if (status != HTTP_STATUS_CONTINUE)
            return 0;
        IppMessage response(cupsGetResponse(queue.http.get(), queue.resource.c_str()));
        return request_succeeded(response.get()) ? job_id_of(response.get()) : 0;
    }

    // cupsd takes no empty document, so a job without bytes is created and
    // closed as it is, which is what an empty job means to Windows too.
    int empty_job(OpenQueue& queue) const
    {
        IppMessage request = printer_request(IPP_OP_CREATE_JOB, queue);
        ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, queue.document_name.c_str());
        IppMessage created(cupsDoRequest(queue.http.get(), request.release(), queue.resource.c_str()));
        if (!request_succeeded(created.get()))
            return 0;
        // Stored before the next request because job_request reads it from the queue;
        // end_doc_printer_impl later overwrites it with the returned result.
        queue.job_id = job_id_of(created.get());
        if (queue.job_id <= 0)
            return 0;
        IppMessage closed(cupsDoRequest(queue.http.get(), job_request(IPP_OP_CLOSE_JOB, queue).release(), queue.resource.c_str()));
        if (!request_succeeded(closed.get())) {
            // Not left behind waiting for a document that never comes.
            IppMessage cancelled(cupsDoRequest(queue.http.get(), job_request(IPP_OP_CANCEL_JOB, queue).release(), "/jobs/"));
            return 0;
        }
        return queue.job_id;
    }
};

CupsSpooler::CupsSpooler() : m_impl(std::make_unique<Impl>()) {}

// Connects to the given server and port instead of the libcups settings.
CupsSpooler::CupsSpooler(std::string server, int port) : m_impl(std::make_unique<Impl>())
{
    m_impl->server = std::move(server);
    m_impl->port = port;
}

// Defined here because unique_ptr can destroy Impl only where its type is complete.
CupsSpooler::~CupsSpooler() = default;

std::vector<PrinterInfo> CupsSpooler::enumerate_printers_impl()
{
    // Should match the keys that printers_of reads: a key missing here may be left out of the
    // response, and its field would then keep its default.
    static constexpr char const* requested[] = {
        "printer-name", "printer-make-and-model", "device-uri", "printer-info", "printer-location",
        "printer-is-shared", "printer-type", "printer-state", "printer-state-reasons", "document-format-default",
    };

    auto http = m_impl->connect();
    if (!http)
        return {};
    IppMessage request(ippNewRequest(IPP_OP_CUPS_GET_PRINTERS));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
        static_cast<int>(std::size(requested)), nullptr, requested);
    IppMessage response(cupsDoRequest(http.get(), request.release(), "/"));
    if (!request_succeeded(response.get()))
        return {};

    auto const printers = printers_of(response.get());
    auto const user_default = user_default_destination();
    // Checked over the whole list first, because whether the server's default applies depends on
    // all names and not on the one being converted.
    bool const user_default_listed = user_default && std::any_of(printers.begin(), printers.end(), [&](auto const& printer) {
        return equals_ignoring_ascii_case(printer.name, *user_default);
    });

    std::vector<PrinterInfo> records;
    records.reserve(printers.size());
    for (auto const& printer : printers) {
        // A user default that names no queue leaves the server's default in force.
        bool const is_default = user_default_listed ? equals_ignoring_ascii_case(printer.name, *user_default) : printer.server_default;
        records.push_back(printer_info_from_win32(CupsPrinterEntry(printer, is_default)));
    }
    return records;
}

SpoolerHandle CupsSpooler::open_printer_impl(std::string const& system_name)
{
    // Cuts the name at its first NUL, so the check below and the request path see the same text.
    std::string const name(system_name.c_str());
    if (!is_possible_queue_name(name))
        return 0;
    auto http = m_impl->connect();
    if (!http)
        return 0;

    Impl::OpenQueue queue;
    // The name is encoded once and shared by the request path and the printer URI, so both address
    // the same queue.
    queue.resource = "/printers/" + percent_encoded(name);
    queue.printer_uri = "ipp://localhost" + queue.resource;

    static constexpr char const* requested[] = { "printer-is-accepting-jobs" };
    IppMessage request = m_impl->printer_request(IPP_OP_GET_PRINTER_ATTRIBUTES, queue);
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, requested);
    IppMessage response(cupsDoRequest(http.get(), request.release(), queue.resource.c_str()));
    if (!request_succeeded(response.get()))
        return 0;
    ipp_attribute_t* accepting = ippFindAttribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    // A missing attribute counts as not accepting. Opening still succeeds for such a queue; it is
    // start_doc_printer_impl that turns the document away.
    queue.accepting = accepting != nullptr && ippGetBoolean(accepting, 0) != 0;

    // Moved in only after the checks have passed, so a failed open closes its connection by
    // itself. From here the connection stays with the handle until it is closed.
    queue.http = std::move(http);
    auto const handle = m_impl->next_handle++;
    m_impl->queues.emplace(handle, std::move(queue));
    return handle;
}

std::uint32_t CupsSpooler::start_doc_printer_impl(SpoolerHandle handle, DocumentInfo const& info)
{
    // Refused here for the reasons cupsd would refuse the job for: a queue
    // that rejects jobs, or a data type CUPS cannot take.
    auto* queue = m_impl->find(handle);
    if (queue == nullptr || queue->started || !queue->accepting)
        return 0;
    // Settled before started is set, so a refused data type leaves the handle free for another
    // attempt.
    auto format = cups_document_format(std::string_view(info.data_type.c_str()));
    if (!format)
        return 0;

    queue->started = true;
    queue->document_name = info.document_name.c_str();
    queue->document_format = std::move(*format);
    // cupsd numbers the job when it receives the document; until then the
    // handle stands in (never 0), and job_id_after_end answers the real one.
    return static_cast<std::uint32_t>(handle);
}

bool CupsSpooler::start_page_printer_impl(SpoolerHandle handle)
{
    auto* queue = m_impl->find(handle);
    if (queue == nullptr || !queue->started || queue->ended || queue->in_page)
        return false;
    // Pages do not nest: a second start before the page has ended is refused.
    queue->in_page = true;
    return true;
}

bool CupsSpooler::write_printer_impl(SpoolerHandle handle, std::span<const std::uint8_t> bytes, std::uint64_t& written)
{
    // Pages are gathered and reach cupsd as one document: a raw queue then
    // sends the bytes in a single connection, exactly as they were given.
    auto* queue = m_impl->find(handle);
    if (queue == nullptr || !queue->in_page)
        return false;
    // Appended without any separator, so two pages of 100 bytes leave one document of 200 bytes.
    // The whole job stays in memory until the document ends.
    queue->data.insert(queue->data.end(), bytes.begin(), bytes.end());
    written = bytes.size();
    return true;
}

bool CupsSpooler::end_page_printer_impl(SpoolerHandle handle)
{
    auto* queue = m_impl->find(handle);
    if (queue == nullptr || !queue->in_page)
        return false;
    queue->in_page = false;
    return true;
}

bool CupsSpooler::end_doc_printer_impl(SpoolerHandle handle)
{
    auto* queue = m_impl->find(handle);
    if (queue == nullptr || !queue->started || queue->ended)
        return false;
    queue->ended = true;
    // A page still open is closed along with the document, which also makes later writes fail.
    queue->in_page = false;
    int const job_id = queue->data.empty() ? m_impl->empty_job(*queue) : m_impl->print_job(*queue);
    // The bytes are no longer needed once submitted, whatever the outcome, while the handle may
    // stay open longer.
    queue->data.clear();
    queue->data.shrink_to_fit();
    queue->job_id = job_id;
    return job_id > 0;
}

// Erasing the entry also closes its connection. A document that was started but not ended is
// dropped with it and never reaches cupsd.
bool CupsSpooler::close_printer_impl(SpoolerHandle handle) { return m_impl->queues.erase(handle) != 0; }

std::uint32_t CupsSpooler::job_id_after_end_impl(SpoolerHandle handle, std::uint32_t started_id)
{
    auto* queue = m_impl->find(handle);
    if (queue == nullptr || !queue->ended)
        return started_id;
    // cupsd refused the job when it was submitted with its document.
    if (queue->job_id <= 0)
        return 0;
    return static_cast<std::uint32_t>(queue->job_id);
}

Spooler& system_spooler()
{
    // Built on the first call and shared from then on, so handles from one call are known to the
    // next.
    static CupsSpooler spooler;
    return spooler;
}

}
