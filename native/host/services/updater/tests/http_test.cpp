// The HTTP client's own decisions: the announced length, and a continuation
// that fails without taking the transfer thread (or the process) with it.

#include <korvane/updater/http.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace korvane::updater {
namespace {

// A refused line gives nullopt, not a partial number.
TEST(HttpClient, ContentLengthIsAPlainDecimalNumberOnly)
{
    struct Case {
        char const* line;
        std::optional<std::size_t> length;
    };
    // The accepted rows show that the name matches in any letter case and that blanks and tabs
    // around the digits are skipped. "1234abc" must not pass as 1234, nor "12 34" as 12, and the
    // 23-digit value is refused because it exceeds a 64-bit size_t. The last two rows demand the
    // whole field name, so a longer name that merely contains it does not count.
    Case const cases[] = {
        { "Content-Length: 1234\r\n", 1234 },
        { "content-length:7\r\n", 7 },
        { "CONTENT-LENGTH: \t 0 \r\n", 0 },
        { "Content-Length: 1234abc\r\n", std::nullopt },
        { "Content-Length: 12 34\r\n", std::nullopt },
        { "Content-Length: -1\r\n", std::nullopt },
        { "Content-Length: +5\r\n", std::nullopt },
        { "Content-Length: 0x10\r\n", std::nullopt },
        { "Content-Length: \r\n", std::nullopt },
        { "Content-Length: 99999999999999999999999\r\n", std::nullopt },
        { "Content-Length-Extra: 5\r\n", std::nullopt },
        { "X-Content-Length: 5\r\n", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(content_length(c.line), c.length) << c.line;
}

#ifndef _WIN32
// A loopback port nobody listens on: bound, read back and closed again.
int closed_loopback_port()
{
    int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    // The port stays zero from the initialiser, which makes bind pick a free one; getsockname then
    // writes the chosen port back into address.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0)
            ::close(fd);
        // Zero is never a bound port here, so the caller can test it as failure.
        return 0;
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST(HttpClient, AContinuationThatThrowsLeavesTheNextRequestAnswered)
{
    auto const port = closed_loopback_port();
    ASSERT_GT(port, 0);
    auto const url = "https://127.0.0.1:" + std::to_string(port) + "/latest.json";
    auto client = make_curl_client({ "korvane-updater-test", {} });

    std::promise<void> thrown;
    // The promise is fulfilled before the throw; the other way round, the wait below would run out
    // its 30 seconds.
    client->get(url, "application/json", {}, [&thrown](Result<HttpResponse>) {
        thrown.set_value();
        throw std::runtime_error("the continuation failed");
    });
    ASSERT_EQ(thrown.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

    std::promise<Result<HttpResponse>> next;
    // The future is kept because get_future may be called once only, and it is needed for both the
    // wait and the result.
    auto answered = next.get_future();
    client->get(url, "application/json", {}, [&next](Result<HttpResponse> outcome) { next.set_value(std::move(outcome)); });
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto const outcome = answered.get();
    ASSERT_FALSE(outcome);
    // Finding the prefix at position 0 is a starts-with test; the reason after it is left open.
    EXPECT_EQ(outcome.error().rfind("error sending request for url (" + url + "): ", 0), 0u) << outcome.error();
}
#endif

}
}
