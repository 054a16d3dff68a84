// The update checks' HTTPS client over libcurl's multi interface: one
// transfer thread drives every request of the process, so waiting on a server
// costs no thread of the task runtime.

#include <korvane/updater/http.hpp>

#include <curl/curl.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <charconv>
#include <map>
#include <mutex>
#include <thread>

namespace korvane::updater {

namespace {

void global_init()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    CURL* handle { nullptr };
    curl_slist* headers { nullptr };
    std::string url;
    std::string user_agent;
    std::string ca_file;
    HttpResponse response;
    std::optional<std::size_t> total;
    DownloadProgress progress;
    HttpDone done;
    char error_buffer[CURL_ERROR_SIZE] = {};

    Transfer() = default;
    Transfer(Transfer const&) = delete;
    Transfer& operator=(Transfer const&) = delete;
    ~Transfer()
    {
        if (headers)
            curl_slist_free_all(headers);
        if (handle)
            curl_easy_cleanup(handle);
    }

    std::string failure_text(CURLcode code) const
    {
        std::string detail = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
        return "error sending request for url (" + url + "): " + detail;
    }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    auto const bytes = size * count;
    auto& body = transfer.response.body;
    body.insert(body.end(), data, data + bytes);
    if (transfer.progress)
        transfer.progress(body.size(), transfer.total);
    return bytes;
}

// Only a valid decimal Content-Length is taken, and only for progress.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    if (auto total = content_length(std::string_view(data, size * count)))
        transfer.total = total;
    return size * count;
}

void finish(std::unique_ptr<Transfer> transfer, Result<HttpResponse> outcome)
{
    auto done = std::move(transfer->done);
    transfer.reset();
    try {
        if (done)
            done(std::move(outcome));
    } catch (...) {
        // A continuation's failure must not end the transfer thread.
    }
}

// The one transfer thread. It lives as long as the process: a request may
// still wait on a server when the program ends. At exit it is stopped and
// joined before libcurl's TLS library tears itself down, and requests still
// waiting then are dropped without an answer.
class TransferLoop {
public:
    static TransferLoop& instance()
    {
        static auto* loop = new TransferLoop;
        return *loop;
    }

    void add(std::unique_ptr<Transfer> transfer)
    {
        {
            std::lock_guard lock(m_mutex);
            m_incoming.push_back(std::move(transfer));
        }
        curl_multi_wakeup(m_multi);
    }

private:
    TransferLoop()
    {
        global_init();
        m_multi = curl_multi_init();
        m_thread = std::thread([this] { run(); });
        // Handlers run in the reverse order of registration, so this one runs
        // before the cleanup the TLS library registered in global_init().
        std::atexit([] { instance().stop(); });
    }

    void stop()
    {
        m_stopping = true;
        curl_multi_wakeup(m_multi);
        // exit() called from a continuation on this thread cannot join it.
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
    }

    void run()
    {
        // Transfers still waiting at exit stay with the ending process.
        auto& active = m_active;
        while (!m_stopping) {
            std::vector<std::unique_ptr<Transfer>> incoming;
            {
                std::lock_guard lock(m_mutex);
                incoming.swap(m_incoming);
            }
            if (m_stopping)
                break;
            for (auto& transfer : incoming) {
                if (auto const code = curl_multi_add_handle(m_multi, transfer->handle); code != CURLM_OK) {
                    auto const text = "error sending request for url (" + transfer->url + "): " + curl_multi_strerror(code);
                    finish(std::move(transfer), make_error(text));
                    continue;
                }
                auto* handle = transfer->handle;
                active.emplace(handle, std::move(transfer));
            }

            int running = 0;
            curl_multi_perform(m_multi, &running);
            int left = 0;
            while (CURLMsg* message = m_stopping ? nullptr : curl_multi_info_read(m_multi, &left)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                auto* handle = message->easy_handle;
                auto const code = message->data.result;
                curl_multi_remove_handle(m_multi, handle);
                auto found = active.find(handle);
                if (found == active.end())
                    continue;
                auto transfer = std::move(found->second);
                active.erase(found);
                if (code != CURLE_OK) {
                    auto const text = transfer->failure_text(code);
                    finish(std::move(transfer), make_error(text));
                    continue;
                }
                curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer->response.status);
                auto response = std::move(transfer->response);
                finish(std::move(transfer), std::move(response));
            }
            // Sleeps until a socket is ready, a time-out is due or add() wakes it.
            curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
        }
    }

    CURLM* m_multi { nullptr };
    std::atomic<bool> m_stopping { false };
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Transfer>> m_incoming;
    // Touched by the transfer thread only.
    std::map<CURL*, std::unique_ptr<Transfer>> m_active;
    std::thread m_thread;
};

class CurlClient final : public HttpClient {
public:
    explicit CurlClient(HttpOptions options) : m_options(std::move(options)) { global_init(); }

    void get(std::string const& url, std::string_view accept, DownloadProgress progress, HttpDone done) override
    {
        auto transfer = std::make_unique<Transfer>();
        transfer->url = url;
        transfer->user_agent = m_options.user_agent;
        transfer->ca_file = m_options.ca_file;
        transfer->progress = std::move(progress);
        transfer->done = std::move(done);
        transfer->handle = curl_easy_init();
        if (!transfer->handle) {
            auto const text = "error sending request for url (" + url + "): the HTTP client could not start";
            return finish(std::move(transfer), make_error(text));
        }
        transfer->headers = curl_slist_append(nullptr, ("Accept: " + std::string(accept)).c_str());

        auto* curl = transfer->handle;
        curl_easy_setopt(curl, CURLOPT_URL, transfer->url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, transfer->headers);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, transfer->user_agent.c_str());
        // HTTPS only, also after a redirect, with full certificate and host checks.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!transfer->ca_file.empty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, transfer->ca_file.c_str());
        // A silent server ends the request instead of holding it for ever.
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connect_timeout.count()));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_options.stall_timeout.count()));
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer->error_buffer);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, transfer.get());
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, transfer.get());

        TransferLoop::instance().add(std::move(transfer));
    }

private:
    HttpOptions m_options;
};

}

std::shared_ptr<HttpClient> make_curl_client(HttpOptions options) { return std::make_shared<CurlClient>(std::move(options)); }

std::optional<std::size_t> content_length(std::string_view line)
{
    constexpr std::string_view name = "content-length:";
    if (line.size() <= name.size())
        return std::nullopt;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))) != name[i])
            return std::nullopt;
    auto value = line.substr(name.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    std::size_t total = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), total);
    if (value.empty() || error != std::errc {} || end != value.data() + value.size())
        return std::nullopt;
    return total;
}

Result<void> check_url(std::string const& url)
{
    CURLU* parsed = curl_url();
    if (!parsed)
        return make_error("invalid URL `" + url + "`: the URL parser could not start");
    auto const code = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
    curl_url_cleanup(parsed);
    if (code != CURLUE_OK)
        return make_error("invalid URL `" + url + "`: " + curl_url_strerror(code));
    return {};
}

}
