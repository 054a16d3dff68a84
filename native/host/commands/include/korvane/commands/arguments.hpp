#pragma once

// Reading the named arguments of a page call. The texts are the ones the page
// receives when an argument cannot be read, built here and nowhere else.

#include <korvane/invocation.hpp>
#include <korvane/result.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace korvane::commands {

// How the JSON reader names a value it did not expect: "null", "sequence",
// "map", "boolean `true`", "integer `-3`", "floating point `1.5`",
// "string \"...\"". Floating-point values are written in plain decimal
// notation with at least one decimal ("1.0", "1000000000000000000000.0").
// Thread: any; pure.
std::string describe_json_value(Json const& value);

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// A text argument that may be left out: an absent key or JSON null gives
// nullopt, a JSON text is returned unchanged (the empty text included).
// Any other value, or a raw byte body instead of an object, is an error whose
// text names the key and the command.
// Thread: any; pure.
Result<std::optional<std::string>> read_optional_text(Payload const& payload, std::string_view command, std::string_view key);

// A text argument that must be present; otherwise as read_optional_text, with
// JSON null refused as a value of the wrong type. The view points into
// `payload` (a receipt's payload is not copied) and lives as long as it does.
Result<std::string_view> read_required_text(Payload const& payload, std::string_view command, std::string_view key);

}
