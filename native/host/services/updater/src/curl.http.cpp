// The update checks' HTTPS client over libcurl.

#include <korvane/updater/http.hpp>

#include <curl/curl.h>

#include <charconv>
#include <mutex>

namespace korvane::updater {

namespace {

struct CurlHandle {
    CURL* handle { curl_easy_init() };
    curl_slist* headers { nullptr };
    CurlHandle() = default;
    CurlHandle(CurlHandle const&) = delete;
    CurlHandle& operator=(CurlHandle const&) = delete;
    ~CurlHandle()
    {
        if (headers)
            curl_slist_free_all(headers);
        if (handle)
            curl_easy_cleanup(handle);
    }
};

struct Transfer {
    std::vector<std::uint8_t>* body;
    DownloadProgress const* progress;
    std::optional<std::size_t> total;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    auto const bytes = size * count;
    transfer.body->insert(transfer.body->end(), data, data + bytes);
    if (transfer.progress && *transfer.progress)
        (*transfer.progress)(transfer.body->size(), transfer.total);
    return bytes;
}

// Only a valid decimal Content-Length is taken, and only for progress.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    constexpr std::string_view name = "content-length:";
    if (line.size() > name.size()) {
        bool matches = true;
        for (std::size_t i = 0; i < name.size() && matches; ++i)
            matches = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))) == name[i];
        if (matches) {
            auto value = line.substr(name.size());
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
                value.remove_suffix(1);
            std::size_t total = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), total);
            if (error == std::errc {} && end == value.data() + value.size() && !value.empty())
                transfer.total = total;
        }
    }
    return size * count;
}

class CurlClient final : public HttpClient {
public:
    explicit CurlClient(HttpOptions options) : m_options(std::move(options))
    {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

    Result<HttpResponse> get(std::string const& url, std::string_view accept, DownloadProgress const& progress) override
    {
        CurlHandle curl;
        if (!curl.handle)
            return make_error("error sending request for url (" + url + "): the HTTP client could not start");
        HttpResponse response;
        Transfer transfer { &response.body, &progress, std::nullopt };
        char error_buffer[CURL_ERROR_SIZE] = {};
        std::string const accept_header = "Accept: " + std::string(accept);
        curl.headers = curl_slist_append(nullptr, accept_header.c_str());

        curl_easy_setopt(curl.handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl.handle, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl.handle, CURLOPT_HTTPHEADER, curl.headers);
        curl_easy_setopt(curl.handle, CURLOPT_USERAGENT, m_options.user_agent.c_str());
        // HTTPS only, also after a redirect, with full certificate and host checks.
        curl_easy_setopt(curl.handle, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl.handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl.handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl.handle, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl.handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl.handle, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!m_options.ca_file.empty())
            curl_easy_setopt(curl.handle, CURLOPT_CAINFO, m_options.ca_file.c_str());
        // Worker threads: no signals for name lookups.
        curl_easy_setopt(curl.handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl.handle, CURLOPT_ERRORBUFFER, error_buffer);
        curl_easy_setopt(curl.handle, CURLOPT_WRITEFUNCTION, &on_body);
        curl_easy_setopt(curl.handle, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(curl.handle, CURLOPT_HEADERFUNCTION, &on_header);
        curl_easy_setopt(curl.handle, CURLOPT_HEADERDATA, &transfer);

        auto const code = curl_easy_perform(curl.handle);
        if (code != CURLE_OK) {
            std::string detail = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
            return make_error("error sending request for url (" + url + "): " + detail);
        }
        curl_easy_getinfo(curl.handle, CURLINFO_RESPONSE_CODE, &response.status);
        return response;
    }

private:
    HttpOptions m_options;
};

}

std::unique_ptr<HttpClient> make_curl_client(HttpOptions options) { return std::make_unique<CurlClient>(std::move(options)); }

}
