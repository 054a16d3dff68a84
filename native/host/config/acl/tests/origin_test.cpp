#include <korvane/config/access_table.hpp>

#include <gtest/gtest.h>

#include <string>

using namespace korvane::config;

namespace {

// The pages of the Linux shell load from the custom scheme; the reserved HTTP
// host stays ours too.
OriginFacts const custom_scheme_facts { "korvane.localhost", "korvane://localhost/index.html", { "korvane" } };
// A shell that serves the pages over plain HTTP on the reserved host.
OriginFacts const http_facts { "korvane.localhost", "http://korvane.localhost/index.html", { "korvane" } };

struct Case {
    char const* address;
    bool local;
};

class CustomSchemeShell : public ::testing::TestWithParam<Case> { };

TEST_P(CustomSchemeShell, ClassesThePageAddress)
{
    auto const origin = classify_origin(GetParam().address, custom_scheme_facts);
    EXPECT_EQ(origin.is_local(), GetParam().local) << GetParam().address;
    EXPECT_EQ(origin.address, GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(Addresses, CustomSchemeShell,
    ::testing::Values(
        // The start address's scheme, host and port, whatever the path.
        Case { "korvane://localhost/index.html", true },
        Case { "korvane://localhost/settings/devices?tab=printer#top", true },
        Case { "KORVANE://LocalHost/index.html", true },
        Case { "korvane://localhost:8080/index.html", false },
        Case { "korvane://evil.example/index.html", false },
        // The reserved host, plain or secure, any port.
        Case { "http://korvane.localhost/index.html", true },
        Case { "https://korvane.localhost:8443/", true },
        Case { "http://user@korvane.localhost/", true },
        // Look-alikes are someone else's page.
        Case { "http://localhost:5173/index.html", false },
        Case { "http://korvane.localhost.evil.example/", false },
        Case { "http://korvane.localhost@evil.example/", false },
        // A backslash ends the authority as a browser reads it: the host is evil.example.
        Case { "http://evil.example\\@korvane.localhost/", false },
        Case { "https://evil.example/korvane.localhost", false },
        Case { "https://evil.example/?u=korvane://localhost/", false },
        Case { "http://xkorvane.localhost/", false },
        Case { "ftp://korvane.localhost/", false },
        Case { "file:///index.html", false },
        Case { "about:blank", false },
        Case { "", false },
        Case { "https://checkout.stripe.com/pay/cs_test", false }));

TEST(ClassifyOrigin, AHttpShellTakesTheStartAddressAndNotTheCustomScheme)
{
    EXPECT_TRUE(classify_origin("http://korvane.localhost/index.html", http_facts).is_local());
    EXPECT_TRUE(classify_origin("http://korvane.localhost:80/kiosk", http_facts).is_local());
    EXPECT_FALSE(classify_origin("korvane://localhost/index.html", http_facts).is_local());
}

TEST(ClassifyOrigin, EveryRegisteredSchemeHasItsLocalhostName)
{
    OriginFacts const facts { "shell.invalid", "korvane://localhost/index.html", { "korvane", "display" } };
    EXPECT_TRUE(classify_origin("http://display.localhost/", facts).is_local());
    EXPECT_TRUE(classify_origin("https://korvane.localhost/", facts).is_local());
    EXPECT_FALSE(classify_origin("display://display.localhost/", facts).is_local());
    EXPECT_FALSE(classify_origin("http://other.localhost/", facts).is_local());
}

TEST(ClassifyOrigin, ThisBuildsFactsMakeTheStartPageLocal)
{
    auto const facts = program_origin_facts();
    EXPECT_TRUE(classify_origin(facts.start_address, facts).is_local());
    EXPECT_FALSE(classify_origin("http://localhost/index.html", facts).is_local());
#ifndef _WIN32
    // Nothing serves the reserved HTTP name on Linux: whoever answers there is not us.
    EXPECT_TRUE(classify_origin("korvane://localhost/settings/devices", facts).is_local());
    for (char const* address : { "http://korvane.localhost/index.html", "https://korvane.localhost/",
             "http://korvane.localhost:8080/", "https://korvane.localhost:8443/index.html" })
        EXPECT_FALSE(classify_origin(address, facts).is_local()) << address;
#endif
}

}
