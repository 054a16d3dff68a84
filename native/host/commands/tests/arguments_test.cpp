/*
 * Checks how a named text argument is read from an invocation's payload, and the exact error texts
 * when it can't be. The optional and the required reader are fed the same kinds of input, so their
 * differences show: an absent or null key is an empty success for the one and an error for the
 * other. A result therefore has two levels in the optional tests: whether the read succeeded, and
 * whether it found a value.
 */
#include <korvane/commands/arguments.hpp>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace korvane;
using namespace korvane::commands;

namespace {

// Each row names its case, so the test's name says what it checks.
struct WrongType {
    char const* name;
    char const* json;
    char const* found;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WrongType; without it a failure would print the row's raw contents.
void PrintTo(WrongType const& row, std::ostream* out) { *out << row.name; }

class WrongTypeOfPrinter : public ::testing::TestWithParam<WrongType> { };

TEST_P(WrongTypeOfPrinter, NamesTheKeyTheCommandAndTheValueFound)
{
    Json arguments = Json::object();
    arguments["printer"] = Json::parse(GetParam().json);
    auto const read = read_optional_text(Payload(arguments), "print_receipt", "printer");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(),
        std::string("invalid args `printer` for command `print_receipt`: invalid type: ") + GetParam().found
            + ", expected a string");
}

// The third column is what stands between "invalid type: " and ", expected a string". Whether a
// number is an integer depends on how it is written: 5 is an integer, 1.0 a floating point. Floats
// are spelled without an exponent, so 1.5e-7 becomes 0.00000015.
INSTANTIATE_TEST_SUITE_P(JsonReaderDescriptions, WrongTypeOfPrinter,
    ::testing::Values(
        WrongType { "EmptyList", "[]", "sequence" },
        WrongType { "ListOfText", "[\"EPSON\"]", "sequence" },
        WrongType { "EmptyObject", "{}", "map" },
        WrongType { "True", "true", "boolean `true`" },
        WrongType { "False", "false", "boolean `false`" },
        WrongType { "SmallInteger", "5", "integer `5`" },
        WrongType { "NegativeInteger", "-3", "integer `-3`" },
        WrongType { "LargestUnsignedInteger", "18446744073709551615", "integer `18446744073709551615`" },
        WrongType { "Fraction", "1.5", "floating point `1.5`" },
        WrongType { "WholeFloat", "1.0", "floating point `1.0`" },
        WrongType { "NegativeFraction", "-0.25", "floating point `-0.25`" },
        WrongType { "LargeExponent", "1e21", "floating point `1000000000000000000000.0`" },
        WrongType { "SmallExponent", "1.5e-7", "floating point `0.00000015`" },
        WrongType { "OneTenth", "0.1", "floating point `0.1`" }),
    [](auto const& row) { return std::string(row.param.name); });

TEST(ReadOptionalText, AbsentAndNullMeanNoValueAndAnyTextIsKept)
{
    struct Case {
        char const* arguments;
        std::optional<std::string> expected;
    };
    for (auto const& [arguments, expected] : std::vector<Case> {
             { R"({})", std::nullopt },
             { R"({"printer": null})", std::nullopt },
             { R"({"Printer": "EPSON"})", std::nullopt },
             { R"({"printer": ""})", std::string() },
             { R"({"printer": " EPSON TM-T20 "})", std::string(" EPSON TM-T20 ") },
             { R"({"printer": "Caisse \u00e9"})", std::string("Caisse \xc3\xa9") },
         }) {
        auto const read = read_optional_text(Payload(Json::parse(arguments)), "print_receipt", "printer");
        ASSERT_TRUE(read) << arguments << ": " << read.error();
        EXPECT_EQ(*read, expected) << arguments;
    }
}

TEST(ReadRequiredText, MissingKeyNullAndWrongCaseAreRefused)
{
    // Folds both outcomes into one string; the "value " prefix keeps a text that was read from
    // passing for an error.
    auto const text_for = [](char const* arguments) {
        Payload const payload = Json::parse(arguments);
        auto const read = read_required_text(payload, "open_cash_drawer", "dataBase64");
        return read ? "value " + std::string(*read) : read.error();
    };
    EXPECT_EQ(text_for(R"({"dataBase64": "QQ=="})"), "value QQ==");
    EXPECT_EQ(text_for(R"({})"),
        "invalid args `dataBase64` for command `open_cash_drawer`: command open_cash_drawer missing required key dataBase64");
    EXPECT_EQ(text_for(R"({"database64": "QQ=="})"),
        "invalid args `dataBase64` for command `open_cash_drawer`: command open_cash_drawer missing required key dataBase64");
    // A null key is present but has the wrong type, so the text differs from that of a missing
    // key.
    EXPECT_EQ(text_for(R"({"dataBase64": null})"),
        "invalid args `dataBase64` for command `open_cash_drawer`: invalid type: null, expected a string");
}

TEST(ReadArguments, ABytesPayloadIsRefusedForEitherKind)
{
    Payload const body = std::vector<std::uint8_t> { 0x1b, 0x40 };
    auto const optional = read_optional_text(body, "print_receipt", "printer");
    ASSERT_FALSE(optional);
    EXPECT_EQ(optional.error(),
        "invalid args `printer` for command `print_receipt`: command print_receipt expected a value for key printer "
        "but the IPC call used a bytes payload");
    auto const required = read_required_text(body, "print_receipt", "dataBase64");
    ASSERT_FALSE(required);
    EXPECT_EQ(required.error(),
        "invalid args `dataBase64` for command `print_receipt`: command print_receipt expected a value for key "
        "dataBase64 but the IPC call used a bytes payload");
}

TEST(ReadArguments, ArgumentsThatAreNotAnObjectHoldNoKeys)
{
    // The key names appear here as list elements, which must not count as keys: the optional
    // reader finds nothing and the required one fails.
    Payload const list = Json::parse(R"(["printer", "dataBase64"])");
    auto const printer = read_optional_text(list, "print_receipt", "printer");
    ASSERT_TRUE(printer);
    EXPECT_FALSE(*printer);
    EXPECT_FALSE(read_required_text(list, "print_receipt", "dataBase64"));
}

}
