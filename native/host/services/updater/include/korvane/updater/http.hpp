#pragma once

// The HTTPS client of the update checks: GETs that hold the whole body in
// memory and never block the caller. Only https:// addresses are fetched
// (redirects included) and TLS certificates and host names are always
// verified; a test gives its own CA through `ca_file`, never by turning
// verification off.

#include <korvane/result.hpp>

#include <chrono>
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

// The end of one request: a transport failure (no connection, TLS, a refused
// scheme, a time-out) is an error with the client's text; any HTTP status is
// a response.
using HttpDone = std::function<void(Result<HttpResponse>)>;

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Thread: any. Starts one GET and returns at once; `done` runs exactly
    // once when the request has ended, on the client's own thread (never
    // inside this call for the libcurl client). `progress` runs on that
    // thread too.
    virtual void get(std::string const& url, std::string_view accept, DownloadProgress progress, HttpDone done) = 0;
};

struct HttpOptions {
    std::string user_agent;
    // A PEM bundle trusted instead of the system's; empty: the system's.
    std::string ca_file;
    // A server that does not complete the TCP and TLS handshakes within
    // `connect_timeout`, or that sends less than one byte per second for
    // `stall_timeout` once connected, fails the request. A slow but moving
    // download is never cut off.
    std::chrono::milliseconds connect_timeout { std::chrono::seconds(30) };
    std::chrono::seconds stall_timeout { std::chrono::seconds(60) };
};

// The libcurl client. All its requests share one transfer thread that runs
// libcurl's multi interface, so a request waiting on a server holds no other
// thread.
std::shared_ptr<HttpClient> make_curl_client(HttpOptions options);

// Reads an address the way the client does: fails with the URL parser's
// message when it is not a valid URL. Thread: any.
Result<void> check_url(std::string const& url);

// The length a response header line announces: a Content-Length header
// whose value is a plain decimal number (spaces around it allowed);
// anything else, trailing text included, announces nothing.
std::optional<std::size_t> content_length(std::string_view header_line);

// "404 Not Found"; "<unknown status code>" stands in for a phrase that HTTP
// does not define.
std::string status_text(long status);

}
