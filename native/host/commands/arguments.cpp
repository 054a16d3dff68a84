/*
 * Reads text arguments out of a command's payload and words the errors for calls that do not fit.
 * Both readers first require a JSON payload, then look up the key, then check the type, and wrap
 * the reason of a failure in the same outer sentence. They differ in how they treat absent and
 * null values, and in whether the caller gets a copy or a view.
 */
#include <korvane/commands/arguments.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace korvane::commands {

namespace {

// Shortest text that reads back as the same double, in plain positional
// notation (never an exponent), with ".0" added to whole numbers so a float
// never reads like an integer.
std::string format_float(double value)
{
    // NaN and infinity have no exponent part, so they must leave before the text is split at "e".
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";

    // The shortest scientific form of a double needs at most 24 characters, as in
    // "-1.2345678901234567e-308", so 64 are ample.
    char buffer[64];
    auto const [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (error != std::errc {})
        return "NaN";
    std::string_view const scientific(buffer, static_cast<std::size_t>(end - buffer));

    // "-1.2345e+02" -> sign, digits "12345", exponent 2.
    auto const e = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e);
    bool const negative = !mantissa.empty() && mantissa.front() == '-';
    if (negative)
        mantissa.remove_prefix(1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;
    // atoi accepts the leading "+" of "+02" and gives 2. The copy into a string supplies the
    // terminator it needs.
    int const exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());

    // The decimal point goes after digit number exponent + 1.
    std::string out;
    // "1.2345e+02" has point 3 of 5 digits and gives "123.45". "1e-07" has point -6 and gives
    // "0.0000001". "5e+03" has point 4 of 1 digit and gives "5000.0". Zero is "0e+00", so it takes
    // the middle branch and gives "0.0".
    int const point = exponent + 1;
    int const digit_count = static_cast<int>(digits.size());
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= digit_count) {
        out = digits + std::string(static_cast<std::size_t>(point - digit_count), '0') + ".0";
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return negative ? "-" + out : out;
}

std::string bytes_payload_reason(std::string_view command, std::string_view key)
{
    return "command " + std::string(command) + " expected a value for key " + std::string(key)
        + " but the IPC call used a bytes payload";
}

std::string wrong_type_reason(Json const& value)
{
    return "invalid type: " + describe_json_value(value) + ", expected a string";
}

// The value under `key`, or nullptr when the arguments do not hold it. A call
// whose arguments are not an object holds no key at all.
Json const* find_argument(Json const& arguments, std::string_view key)
{
    if (!arguments.is_object())
        return nullptr;
    auto const found = arguments.find(key);
    // The pointer leads into `arguments` and holds only while they live unchanged.
    return found == arguments.end() ? nullptr : &*found;
}

}

std::string describe_json_value(Json const& value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return "null";
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    case Json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    // Signed and unsigned integers are read by their own type, so 18446744073709551615 prints
    // correctly instead of wrapping to -1.
    case Json::value_t::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
        return "floating point `" + format_float(value.get<double>()) + "`";
    case Json::value_t::string:
        // dump() adds the quotes and escapes special characters.
        return "string " + value.dump();
    case Json::value_t::binary:
        return "byte array";
    }
    return "null";
}

// A number under "path" for a command "open" reads: invalid args `path` for command `open`:
// invalid type: integer `5`, expected a string.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

Result<std::optional<std::string>> read_optional_text(Payload const& payload, std::string_view command, std::string_view key)
{
    auto const* arguments = std::get_if<Json>(&payload);
    if (!arguments)
        return make_error(invalid_args_text(key, command, bytes_payload_reason(command, key)));
    auto const* value = find_argument(*arguments, key);
    // A missing key, a null and arguments that are not an object all count as "not given". An
    // empty string is still a value, and other types are errors.
    if (!value || value->is_null())
        return std::optional<std::string>();
    if (!value->is_string())
        return make_error(invalid_args_text(key, command, wrong_type_reason(*value)));
    return std::optional<std::string>(value->get<std::string>());
}

Result<std::string_view> read_required_text(Payload const& payload, std::string_view command, std::string_view key)
{
    auto const* arguments = std::get_if<Json>(&payload);
    if (!arguments)
        return make_error(invalid_args_text(key, command, bytes_payload_reason(command, key)));
    auto const* value = find_argument(*arguments, key);
    if (!value)
        return make_error(invalid_args_text(
            key, command, "command " + std::string(command) + " missing required key " + std::string(key)));
    // Null is not treated as missing here: it fails this check and is reported as "invalid type:
    // null, expected a string".
    if (!value->is_string())
        return make_error(invalid_args_text(key, command, wrong_type_reason(*value)));
    // The view borrows the string inside `payload`, so the caller must keep the payload alive and
    // unchanged while using it.
    return std::string_view(value->get_ref<std::string const&>());
}

}
