#include <korvane/config/access_table.hpp>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace korvane::config;

namespace {

// The pages of the Linux shell load from the custom scheme; the reserved HTTP
// host stays ours too.
OriginFacts const custom_scheme_facts { "korvane.localhost", "korvane://localhost/index.html", { "korvane" } };
// A shell that serves the pages over plain HTTP on the reserved host.
OriginFacts const http_facts { "korvane.localhost", "http://korvane.localhost/index.html", { "korvane" } };

// Each row names its case, so the test's name says what it checks.
struct Case {
    char const* name;
    char const* address;
    bool local;
};
void PrintTo(Case const& row, std::ostream* out) { *out << row.name; }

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
        Case { "StartPage", "korvane://localhost/index.html", true },
        Case { "StartPageWithQueryAndFragment", "korvane://localhost/settings/devices?tab=printer#top", true },
        Case { "SchemeAndHostInCapitals", "KORVANE://LocalHost/index.html", true },
        Case { "CustomSchemeOtherPort", "korvane://localhost:8080/index.html", false },
        Case { "CustomSchemeOtherHost", "korvane://evil.example/index.html", false },
        // The reserved host, plain or secure, any port.
        Case { "ReservedHostOverHttp", "http://korvane.localhost/index.html", true },
        Case { "ReservedHostOverHttpsOtherPort", "https://korvane.localhost:8443/", true },
        Case { "ReservedHostWithUserInfo", "http://user@korvane.localhost/", true },
        // Look-alikes are someone else's page.
        Case { "DevServerOnLocalhost", "http://localhost:5173/index.html", false },
        Case { "ReservedHostAsSubdomainOfOther", "http://korvane.localhost.evil.example/", false },
        Case { "ReservedHostAsUserInfoOfOther", "http://korvane.localhost@evil.example/", false },
        // A backslash ends the authority as a browser reads it: the host is evil.example.
        Case { "BackslashBeforeUserInfo", "http://evil.example\\@korvane.localhost/", false },
        Case { "ReservedHostInOtherPath", "https://evil.example/korvane.localhost", false },
        Case { "StartAddressInOtherQuery", "https://evil.example/?u=korvane://localhost/", false },
        Case { "ReservedHostWithPrefix", "http://xkorvane.localhost/", false },
        Case { "ReservedHostOverFtp", "ftp://korvane.localhost/", false },
        // The start address's host and port under another scheme: the scheme counts too.
        Case { "FileOnTheStartHost", "file://localhost/index.html", false },
        Case { "FtpOnTheStartHost", "ftp://localhost/index.html", false },
        // No port is above 65535, so the address is not one at all.
        Case { "ReservedHostPortOutOfRange", "http://korvane.localhost:65536/", false },
        Case { "FileAddress", "file:///index.html", false },
        Case { "AboutBlank", "about:blank", false },
        Case { "EmptyAddress", "", false },
        Case { "PaymentPage", "https://checkout.stripe.com/pay/cs_test", false }),
    [](auto const& row) { return std::string(row.param.name); });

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
