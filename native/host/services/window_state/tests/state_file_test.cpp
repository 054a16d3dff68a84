/*
 * Pins down the text format of the state file from both sides. The writer must produce one exact
 * layout, while the parser also accepts reordered keys, unknown keys and records given as arrays
 * of ten values. Any other deviation makes the parser refuse the whole file, so no partial table
 * comes out. The tables of cases name each input, and the name is printed when a check fails.
 */
#include <korvane/window_state/state_file.hpp>

#include <gtest/gtest.h>

namespace korvane::window_state {
namespace {

// Compared byte for byte with the writer's output: two-space indents, this key order, and no
// newline after the last brace.
constexpr std::string_view main_record_text = R"({
  "main": {
    "width": 1280,
    "height": 800,
    "x": -40,
    "y": 25,
    "prev_x": 3,
    "prev_y": 4,
    "maximized": true,
    "visible": false,
    "decorated": true,
    "fullscreen": false
  }
})";

// The same values as main_record_text, in the order of that text. Both must be changed together.
// The two booleans on either side of visible differ from it, so swapped neighbours would show.
WindowState main_record() { return { 1280, 800, -40, 25, 3, 4, true, false, true, false }; }

TEST(StateFile, IsWrittenInItsFixedForm)
{
    EXPECT_EQ(write_state_file({ { "main", main_record() } }), main_record_text);
    EXPECT_EQ(write_state_file({}), "{}");

    // The table lists "main" first, yet it is expected after the other record, because labels are
    // written in sorted order and "a" comes before "m". The quotes in the second label check
    // escaping, and parsing the text again must give back the same table.
    auto two = write_state_file({ { "main", main_record() }, { "a \"b\"", WindowState {} } });
    EXPECT_NE(two.find("  },\n  \"main\": {\n"), std::string::npos) << two;
    EXPECT_NE(two.find("\"a \\\"b\\\"\": {"), std::string::npos) << two;
    EXPECT_EQ(parse_state_file(two), (StateTable { { "main", main_record() }, { "a \"b\"", WindowState {} } }));
}

TEST(StateFile, AcceptsWhatTheReadingRulesAllow)
{
    auto const record = main_record();
    struct Case {
        std::string name;
        std::string text;
        StateTable expected;
    };
    // The limits are those of the field types: width goes up to 4294967295 (2^32 - 1), and
    // positions run from -2147483648 to 2147483647. The lowest is spelled -2147483647 - 1 because
    // 2147483648 does not fit a 32-bit int literal. Minus zero is accepted for the signed
    // positions and read as 0; the rejected cases further down show that width and height refuse
    // it.
    std::vector<Case> const cases {
        { "written form", std::string(main_record_text), { { "main", record } } },
        { "empty object", " {} \r\n\t", {} },
        { "keys in any order, tight",
            R"({"main":{"fullscreen":false,"decorated":true,"visible":false,"maximized":true,"prev_y":4,"prev_x":3,"y":25,"x":-40,"height":800,"width":1280}})",
            { { "main", record } } },
        { "unknown keys are skipped, whatever their value",
            R"({"main":{"width":1280,"height":800,"x":-40,"y":25,"prev_x":3,"prev_y":4,"maximized":true,"visible":false,"decorated":true,"fullscreen":false,"extra":{"a":[1,{"b":null}],"width":"no"},"more":1.5}})",
            { { "main", record } } },
        { "record as an array of ten values",
            R"({"main":[1280,800,-40,25,3,4,true,false,true,false]})", { { "main", record } } },
        { "a repeated label: the later record wins",
            R"({"main":[1,1,0,0,0,0,false,true,true,false],"main":[1280,800,-40,25,3,4,true,false,true,false]})",
            { { "main", record } } },
        { "limits of the fields",
            R"({"w":[4294967295,0,-2147483648,2147483647,0,0,false,true,true,false]})",
            { { "w", WindowState { 4294967295u, 0, -2147483647 - 1, 2147483647, 0, 0, false, true, true, false } } } },
        { "minus zero as a position, in a skipped value and in a label",
            R"({"a-0\"-0":{"extra":[-0,-0],"width":1,"height":2,"x":-0,"y":0,"prev_x":0,"prev_y":-0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
            { { "a-0\"-0", WindowState { 1, 2, 0, 0, 0, 0, false, true, true, false } } } },
    };
    for (auto const& c : cases) {
        auto table = parse_state_file(c.text);
        ASSERT_TRUE(table) << c.name;
        EXPECT_EQ(*table, c.expected) << c.name;
    }
}

TEST(StateFile, RejectsTheWholeFileOnAnyDeviation)
{
    // Wraps a list of fields as the record "main", so a case states only its fields.
    auto const full = [](std::string const& fields) { return "{\"main\":{" + fields + "}}"; };
    // Holds the eight fields other than width and height, which the cases supply themselves.
    std::string const rest = R"("x":0,"y":0,"prev_x":0,"prev_y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false)";
    struct Case {
        std::string name;
        std::string text;
    };
    // The "missing key" case lacks two keys: height is not given, and cutting rest at its last
    // comma removes fullscreen. The out-of-range numbers are one past the limits accepted above:
    // 4294967296 for width and 2147483648 for x.
    std::vector<Case> const cases {
        { "syntax error", R"({"main":{"width":1,})" },
        { "empty text", "" },
        { "top level is not an object", "[]" },
        { "text after the object", "{} x" },
        { "second object after the first", "{}{}" },
        { "comment", "{} // note" },
        { "missing key", full(R"("width":1,)" + rest.substr(0, rest.rfind(','))) },
        { "repeated key", full(R"("width":1,"width":2,"height":1,)" + rest) },
        { "fractional width", full(R"("width":1.5,"height":1,)" + rest) },
        { "integer written as a fraction", full(R"("width":1.0,"height":1,)" + rest) },
        { "exponent", full(R"("width":1e3,"height":1,)" + rest) },
        { "negative width", full(R"("width":-1,"height":1,)" + rest) },
        { "width out of range", full(R"("width":4294967296,"height":1,)" + rest) },
        { "x out of range", R"({"main":[1,1,2147483648,0,0,0,false,true,true,false]})" },
        { "string for a number", full(R"("width":"1280","height":1,)" + rest) },
        { "boolean for a number", full(R"("width":true,"height":1,)" + rest) },
        { "number for a boolean", R"({"main":[1,1,0,0,0,0,0,true,true,false]})" },
        { "null value", R"({"main":[1,1,0,0,0,0,null,true,true,false]})" },
        { "array of nine", R"({"main":[1,1,0,0,0,0,false,true,true]})" },
        { "array of eleven", R"({"main":[1,1,0,0,0,0,false,true,true,false,1]})" },
        { "nested value in an array record", R"({"main":[[1],1,0,0,0,0,false,true,true,false]})" },
        { "record that is a number", R"({"main":5})" },
        { "byte-order mark", "\xEF\xBB\xBF" + full(R"("width":1,"height":1,)" + rest) },
        { "minus zero as a width", full(R"("width":-0,"height":1,)" + rest) },
        { "minus zero as a height in an array record", R"({"main":[1,-0,0,0,0,0,false,true,true,false]})" },
    };
    for (auto const& c : cases)
        EXPECT_FALSE(parse_state_file(c.text)) << c.name;
    // The valid counterpart of the cases above, so they fail for their own reason.
    EXPECT_TRUE(parse_state_file(full(R"("width":1,"height":1,)" + rest)));
}

}
}
