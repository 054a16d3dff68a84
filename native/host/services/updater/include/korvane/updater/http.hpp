#pragma once

// The HTTPS client of the update checks: one GET at a time, the whole body in
// memory. Only https:// addresses are fetched (redirects included) and TLS
// certificates and host names are always verified; a test gives its own CA
// through `ca_file`, never by turning verification off.

#include <korvane/result.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::updater {

struct HttpResponse {
    long status { 0 };
    std::vector<std::uint8_t> body;
};

// Bytes received so far and the announced length, when the server gave one.
using DownloadProgress = std::function<void(std::size_t received, std::optional<std::size_t> total)>;

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Thread: any (each call blocks its own thread). A transport failure (no
    // connection, TLS, a refused scheme) is an error with the client's text;
    // any HTTP status is a response.
    virtual Result<HttpResponse> get(std::string const& url, std::string_view accept, DownloadProgress const& progress) = 0;
};

struct HttpOptions {
    std::string user_agent;
    // A PEM bundle trusted instead of the system's; empty: the system's.
    std::string ca_file;
};

// The libcurl client.
std::unique_ptr<HttpClient> make_curl_client(HttpOptions options);

// "404 Not Found"; "<unknown status code>" stands in for a phrase that HTTP
// does not define.
std::string status_text(long status);

}
