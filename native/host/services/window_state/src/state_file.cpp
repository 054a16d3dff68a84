/*
 * Turns the table of window records into JSON text and back, accepting only text that fits the
 * record layout exactly. Reading first scans the raw text for numbers written "-0", then lets the
 * JSON parser drive StateFileReader, whose callbacks build one record at a time and add it to the
 * table when it ends. A callback that returns false stops the parse, and the caller then gets no
 * table at all, not a partial one. Both directions share one field order, which also gives the
 * positions in a record written as an array.
 */
#include <korvane/window_state/state_file.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace korvane::window_state {

namespace {

using Json = nlohmann::json;

// The order is part of the format: a value's number is its index in field_names and its position
// in an array record. The boolean fields must stay together at the end, because is_boolean_field
// tests by comparison.
enum class Field { Width, Height, X, Y, PrevX, PrevY, Maximized, Visible, Decorated, Fullscreen };
constexpr std::size_t field_count = 10;
constexpr std::array<std::string_view, field_count> field_names {
    "width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"
};

std::optional<Field> field_named(std::string_view name)
{
    for (std::size_t i = 0; i < field_count; ++i)
        if (field_names[i] == name)
            return static_cast<Field>(i);
    return std::nullopt;
}

bool is_unsigned_field(Field field) { return field == Field::Width || field == Field::Height; }
bool is_boolean_field(Field field) { return field >= Field::Maximized; }

// Stores `value` (non-negative when `negative` is false) into the field, when
// the field is a number and the value fits it.
bool set_number(WindowState& state, Field field, std::int64_t value, std::uint64_t magnitude, bool negative)
{
    // False here means the wrong type: a number such as 1 is not taken for true.
    if (is_boolean_field(field))
        return false;
    // Sizes are 32-bit unsigned: 4294967295 is stored, 4294967296 and anything with a minus sign
    // reject the file.
    if (is_unsigned_field(field)) {
        if (negative || magnitude > std::numeric_limits<std::uint32_t>::max())
            return false;
        (field == Field::Width ? state.width : state.height) = static_cast<std::uint32_t>(magnitude);
        return true;
    }
    // `value` counts only for negatives and `magnitude` only for the rest, so a huge unsigned
    // number is compared without first being squeezed into a signed type. -2147483648 fits,
    // 2147483648 does not.
    if (negative ? value < std::numeric_limits<std::int32_t>::min()
                 : magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return false;
    auto const number = negative ? static_cast<std::int32_t>(value) : static_cast<std::int32_t>(magnitude);
    switch (field) {
    case Field::X: state.x = number; break;
    case Field::Y: state.y = number; break;
    case Field::PrevX: state.prev_x = number; break;
    case Field::PrevY: state.prev_y = number; break;
    default: return false;
    }
    return true;
}

bool set_boolean(WindowState& state, Field field, bool value)
{
    switch (field) {
    case Field::Maximized: state.maximized = value; return true;
    case Field::Visible: state.visible = value; return true;
    case Field::Decorated: state.decorated = value; return true;
    case Field::Fullscreen: state.fullscreen = value; return true;
    default: return false;
    }
}

// Reads the file as a stream of events so that what a document tree would
// hide (a repeated key, a fraction) still rejects the file.
class StateFileReader final : public nlohmann::json_sax<Json> {
public:
    // Gains a record each time one ends, so it may be half filled when the parse fails. Use it
    // only after a successful parse.
    StateTable table;

    bool null() override { return scalar([](Field) { return false; }); }
    bool boolean(bool value) override
    {
        return scalar([&](Field field) { return set_boolean(m_record, field, value); });
    }
    // The ordinals (among all numbers of the text) of the numbers written
    // "-0": the reader hands them over as a plain 0, but a size takes no sign.
    std::vector<std::size_t> minus_zeros;

    bool number_integer(number_integer_t value) override
    {
        // Must be called for each integer, even one inside a skipped value, or the later ordinals
        // would no longer match those found in the text.
        auto const minus_zero = written_minus_zero();
        auto const negative = value < 0 || minus_zero;
        // set_number ignores the magnitude of a negative number, so 0 merely fills the place.
        auto const magnitude = negative ? 0u : static_cast<std::uint64_t>(value);
        return scalar([&](Field field) { return set_number(m_record, field, value, magnitude, negative); });
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        // Plain non-negative integers arrive here and cannot be "-0", but they still take up an
        // ordinal.
        ++m_numbers;
        return scalar([&](Field field) { return set_number(m_record, field, 0, value, false); });
    }
    bool number_float(number_float_t, string_t const&) override
    {
        // Fractions, exponents and integers too large for 64 bits arrive here. They are counted
        // like the others, then refused unless they belong to a skipped value.
        ++m_numbers;
        return scalar([](Field) { return false; });
    }
    bool string(string_t&) override { return scalar([](Field) { return false; }); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override
    {
        // Skipping counts depth. For an unknown key with the value {"a": [1]} the count goes 1, 2,
        // 1, 0, and m_level stays where it was throughout.
        if (m_skipping > 0 || m_skip_next) {
            m_skip_next = false;
            ++m_skipping;
            return true;
        }
        // Objects are accepted in two places, as the whole document and as the record of a label.
        // One given as the value of a known field rejects the file.
        switch (m_level) {
        case Level::Top:
            m_level = Level::Labels;
            return true;
        case Level::Labels:
            if (!m_have_label)
                return false;
            begin_record(Level::RecordObject);
            return true;
        default:
            return false;
        }
    }

    bool key(string_t& name) override
    {
        // Keys inside a skipped value are not checked, so they may repeat or bear the name of a
        // known field.
        if (m_skipping > 0)
            return true;
        if (m_level == Level::Labels) {
            m_label = name;
            m_have_label = true;
            return true;
        }
        if (m_level != Level::RecordObject)
            return false;
        auto field = field_named(name);
        if (!field) {
            m_skip_next = true; // keys we do not know are read past and dropped
            return true;
        }
        auto const index = static_cast<std::size_t>(*field);
        // A known field given twice rejects the file, while unknown keys may repeat.
        if (m_seen[index])
            return false;
        m_seen[index] = true;
        m_field = field;
        return true;
    }

    bool end_object() override
    {
        if (m_skipping > 0)
            return end_skipped();
        if (m_level == Level::Labels) {
            m_level = Level::Done;
            return true;
        }
        if (m_level != Level::RecordObject)
            return false;
        // A record written as an object needs all ten fields, in any order. None is filled in with
        // a default.
        for (bool seen : m_seen)
            if (!seen)
                return false;
        return end_record();
    }

    bool start_array(std::size_t) override
    {
        // An unknown key may hold an array as well, and it is skipped by the same depth count as
        // an object.
        if (m_skipping > 0 || m_skip_next) {
            m_skip_next = false;
            ++m_skipping;
            return true;
        }
        // The other accepted form of a record is an array of ten values in Field order, such as
        // [800, 600, 10, 20, 10, 20, false, true, true, false]. An array at the top or inside a
        // record rejects the file.
        if (m_level != Level::Labels || !m_have_label)
            return false;
        begin_record(Level::RecordArray);
        return true;
    }

    bool end_array() override
    {
        if (m_skipping > 0)
            return end_skipped();
        // Catches an array that is too short. An eleventh value has already been refused in
        // scalar.
        if (m_level != Level::RecordArray || m_array_index != field_count)
            return false;
        return end_record();
    }

    // Reports broken JSON as an ordinary failed parse through the return value.
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) override { return false; }

private:
    // Records are entered from Labels and lead back to it. Done is reached when the outer object
    // closes.
    enum class Level { Top, Labels, RecordObject, RecordArray, Done };

    // A scalar value: skipped, a field of the record in hand, or out of place.
    template<typename Store>
    bool scalar(Store store)
    {
        // Both kinds of skipping are tested before the level, so a value of any type may follow an
        // unknown key.
        if (m_skipping > 0)
            return true;
        if (m_skip_next) {
            m_skip_next = false;
            return true;
        }
        if (m_level == Level::RecordObject && m_field) {
            auto const field = *m_field;
            m_field.reset();
            return store(field);
        }
        // The index moves on with each value, so the first goes to Width and the tenth to
        // Fullscreen.
        if (m_level == Level::RecordArray && m_array_index < field_count)
            return store(static_cast<Field>(m_array_index++));
        return false;
    }

    bool written_minus_zero()
    {
        // Takes the next ordinal whether or not the number is "-0". The search relies on
        // minus_zeros being in ascending order.
        auto const ordinal = m_numbers++;
        return std::binary_search(minus_zeros.begin(), minus_zeros.end(), ordinal);
    }

    bool end_skipped()
    {
        --m_skipping;
        return true;
    }

    // Clears all that belongs to a single record, so nothing seen or stored for the previous label
    // carries over.
    void begin_record(Level level)
    {
        m_level = level;
        m_record = WindowState {};
        m_seen.fill(false);
        m_field.reset();
        m_array_index = 0;
    }

    bool end_record()
    {
        table[m_label] = m_record; // a label given twice: the later record wins
        // The next record needs a key of its own before it may start.
        m_have_label = false;
        m_level = Level::Labels;
        return true;
    }

    Level m_level { Level::Top };
    std::string m_label;
    bool m_have_label { false };
    WindowState m_record;
    std::array<bool, field_count> m_seen {};
    // The known key whose value is still to come. Empty between a value and the next key, and in
    // array records.
    std::optional<Field> m_field;
    std::size_t m_array_index { 0 };
    // Set by an unknown key and cleared by the value after it, whether a scalar or the start of a
    // container.
    bool m_skip_next { false };
    int m_skipping { 0 };
    // Numbers met so far, which is also the ordinal of the next one.
    std::size_t m_numbers { 0 };
};

// The ordinals of the number tokens written exactly "-0", in text order. Only
// the lexical shape matters here; the JSON reader judges the rest.
std::vector<std::size_t> minus_zero_ordinals(std::string_view text)
{
    // In [5, "-0", -0] the 5 has ordinal 0, the string is passed over and the last number has
    // ordinal 1, so the result holds just 1.
    std::vector<std::size_t> found;
    std::size_t ordinal = 0;
    auto const is_number_char = [](char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    };
    for (std::size_t i = 0; i < text.size();) {
        char const c = text[i];
        // Digits inside strings must not be counted. A backslash takes the next character with it,
        // so an escaped quote does not end the string early.
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
            ++i;
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t end = i;
            // Takes the whole run as one token, so "-0.0" and "-0e1" count once and do not match
            // "-0".
            while (end < text.size() && is_number_char(text[end]))
                ++end;
            if (text.substr(i, end - i) == "-0")
                found.push_back(ordinal);
            ++ordinal;
            i = end;
            continue;
        }
        ++i;
    }
    return found;
}

}

std::optional<StateTable> parse_state_file(std::string_view text)
{
    // The file is UTF-8 without a byte-order mark; the JSON reader would skip one.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    StateFileReader reader;
    reader.minus_zeros = minus_zero_ordinals(text);
    bool ok = false;
    try {
        // The final `true` demands that nothing but white space follows the document. An exception
        // from the parser or a callback counts as a failed parse.
        ok = Json::sax_parse(text, &reader, nlohmann::detail::input_format_t::json, true);
    } catch (...) {
        ok = false;
    }
    if (!ok)
        return std::nullopt;
    return std::move(reader.table);
}

std::string write_state_file(StateTable const& table)
{
    // parse_state_file reads this back as an empty table.
    if (table.empty())
        return "{}";
    std::string text = "{\n";
    bool first_record = true;
    for (auto const& [label, state] : table) {
        if (!first_record)
            text += ",\n";
        first_record = false;
        // Dumping the label as JSON adds the quotes and escapes. Bytes that are not valid UTF-8
        // are replaced, where the default handler would throw and lose the whole save.
        text += "  " + Json(label).dump(-1, ' ', false, Json::error_handler_t::replace) + ": {\n";
        auto const number = [](auto value) { return std::to_string(value); };
        auto const truth = [](bool value) { return std::string(value ? "true" : "false"); };
        // Must list the values in the order of field_names, since the loop below pairs them by
        // index.
        std::array<std::string, field_count> const values {
            number(state.width), number(state.height), number(state.x), number(state.y), number(state.prev_x),
            number(state.prev_y), truth(state.maximized), truth(state.visible), truth(state.decorated),
            truth(state.fullscreen),
        };
        for (std::size_t i = 0; i < field_count; ++i) {
            text += "    \"" + std::string(field_names[i]) + "\": " + values[i];
            text += i + 1 < field_count ? ",\n" : "\n";
        }
        text += "  }";
    }
    text += "\n}";
    return text;
}

}
