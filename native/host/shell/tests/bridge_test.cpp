/*
 * Pins down the text exchanged between the page script and the shell: which messages are accepted,
 * how their payload is decoded, and how answers are written. It also checks the generated script,
 * its token and the way an address is reduced to an origin. Most checks are tables of inputs with
 * the exact expected result, so the error wording is part of what is tested.
 */
#include <korvane/shell/bridge.hpp>

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::shell;

namespace {

// The parser is given "t" as the expected token, so "T" shows that the comparison is
// case-sensitive. Command names are not looked up here: "x" is accepted. Of the malformed byte
// bodies, "QQ=" lacks padding, while "Q Q=" has a valid length but contains a space.
TEST(Bridge, ReadsMessagesOfTheInjectedScript)
{
    struct Case {
        std::string text;
        std::string error; // empty: accepted
    };
    std::vector<Case> cases {
        { R"({"token":"t","cmd":"list_printers","args":{}})", "" },
        { R"({"token":"t","cmd":"x"})", "" },
        { R"({"token":"t","cmd":"x","bytes":"QQ=="})", "" },
        { R"([1,2])", "invalid bridge message: not a JSON object" },
        { R"({"cmd":"x"})", "invalid bridge message: not sent through the desktop bridge" },
        { R"({"token":"T","cmd":"x"})", "invalid bridge message: not sent through the desktop bridge" },
        { R"({"token":"t","cmd":7})", "invalid bridge message: no command name" },
        { R"({"token":"t","cmd":"x","bytes":"QQ="})", "invalid bridge message: byte body is not valid base64" },
        { R"({"token":"t","cmd":"x","bytes":"Q Q="})", "invalid bridge message: byte body is not valid base64" },
        { R"({"token":"t","cmd":"x","bytes":5})", "invalid bridge message: byte body is not text" },
    };
    for (auto const& test : cases) {
        auto call = parse_bridge_message(test.text, "t");
        // For a rejected case, "<accepted>" stands in when parsing succeeds, so the mismatch is
        // readable and error() is not asked of a success.
        if (test.error.empty())
            EXPECT_TRUE(call) << test.text;
        else
            EXPECT_EQ(call ? std::string("<accepted>") : call.error(), test.error) << test.text;
    }
}

TEST(Bridge, KeepsArgumentsAndDecodesByteBodies)
{
    auto with_args = parse_bridge_message(R"({"token":"t","cmd":"print_receipt","args":{"printer":null,"n":1}})", "t");
    ASSERT_TRUE(with_args);
    EXPECT_EQ(with_args->command, "print_receipt");
    // std::get throws if the payload holds the other alternative, so this also checks that args
    // arrive as Json. The explicit null is kept, not dropped.
    EXPECT_EQ(std::get<Json>(with_args->payload), (Json { { "printer", nullptr }, { "n", 1 } }));

    auto without_args = parse_bridge_message(R"({"token":"t","cmd":"list_printers"})", "t");
    ASSERT_TRUE(without_args);
    // Missing args read as an empty object, not as null.
    EXPECT_EQ(std::get<Json>(without_args->payload), Json::object());

    // An empty byte body is valid and gives no bytes. The last row covers "/" and "+" from the
    // standard base64 alphabet and a zero byte, which must not end the data early.
    for (auto const& [text, bytes] : std::vector<std::pair<std::string, std::vector<std::uint8_t>>> {
             { "", {} }, { "QQ==", { 65 } }, { "QUI=", { 65, 66 } }, { "/+8A", { 0xFF, 0xEF, 0x00 } } }) {
        auto call = parse_bridge_message(R"({"token":"t","cmd":"x","bytes":")" + text + "\"}", "t");
        ASSERT_TRUE(call) << text;
        EXPECT_EQ(std::get<std::vector<std::uint8_t>>(call->payload), bytes) << text;
    }
}

TEST(Bridge, EncodesAnswersAndSurvivesInvalidUtf8)
{
    EXPECT_EQ(encode_bridge_reply(Result<Json>(Json { "A", "B" })), R"({"value":["A","B"]})");
    // A null result still carries the "value" key, which keeps it distinct from an error.
    EXPECT_EQ(encode_bridge_reply(Result<Json>(nullptr)), R"({"value":null})");
    EXPECT_EQ(encode_bridge_reply(make_error("Command x not found")), R"({"error":"Command x not found"})");
    // 0xFF can't occur in UTF-8. It is replaced by U+FFFD, the bytes EF BF BD, so the answer stays
    // valid JSON.
    EXPECT_EQ(encode_bridge_reply(make_error("bad \xFF byte")), "{\"error\":\"bad \xEF\xBF\xBD byte\"}");
}

TEST(Bridge, ScriptCarriesTheTokenAndDefinesTheObjectOnce)
{
    // The origin is passed with a capital K and expected in lower case below, so the script has to
    // compare against the normalized form. Neither placeholder may remain in the result.
    auto script = bridge_script("abc123", "Korvane://localhost");
    EXPECT_NE(script.find("var token = \"abc123\""), std::string::npos);
    EXPECT_NE(script.find("!== \"korvane://localhost\")"), std::string::npos);
    EXPECT_EQ(script.find("@ORIGIN@"), std::string::npos);
    EXPECT_NE(script.find("messageHandlers"), std::string::npos);
    EXPECT_NE(script.find("\"__KORVANE__\""), std::string::npos);
    EXPECT_EQ(script.find("@TOKEN@"), std::string::npos);
    // Two calls must give different tokens, so a constant would fail here.
    EXPECT_NE(make_bridge_token(), make_bridge_token());
    EXPECT_EQ(make_bridge_token().size(), 64u);
}

TEST(Bridge, OriginOfAnAddress)
{
    std::vector<std::pair<std::string, std::string>> cases {
        { "korvane://localhost/index.html", "korvane://localhost" },
        { "KORVANE://LocalHost/x?y#z", "korvane://localhost" },
        { "http://korvane.localhost:8080/shop", "http://korvane.localhost:8080" },
        { "https://user@evil.example/korvane://localhost/", "https://evil.example" },
        { "about:blank", "" },
        { "", "" },
        { "korvane:///index.html", "" },
    };
    for (auto const& [url, origin] : cases)
        EXPECT_EQ(origin_of(url), origin) << url;
}

}
