#include <korvane/commands/base64.hpp>

#include <array>
#include <string>

namespace korvane::commands {

namespace {

constexpr std::uint8_t not_a_symbol = 0xff;

constexpr std::array<std::uint8_t, 256> make_symbol_values()
{
    std::array<std::uint8_t, 256> values {};
    values.fill(not_a_symbol);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return values;
}

constexpr auto symbol_values = make_symbol_values();

Error<std::string> invalid_symbol(unsigned char byte, std::size_t offset)
{
    return make_error("Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".");
}

}

Result<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text)
{
    // First pass: check every character in order, so the first one that
    // cannot stand where it stands is the one reported. Padding may stand only
    // in the last two places of the last group of four, after two or three
    // symbols of that group. An "=" anywhere else (with a symbol after it, in
    // the first two places of a group, or running on into a further group)
    // stands before the end and is reported at the first "=" of its run; a
    // character outside the alphabet is reported as itself.
    std::size_t symbol_count = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto const byte = static_cast<unsigned char>(text[i]);
        bool const after_padding = symbol_count != text.size();
        if (byte == '=') {
            if (!after_padding)
                symbol_count = i;
            if (i % 4 < 2 || i / 4 != symbol_count / 4)
                return invalid_symbol('=', symbol_count);
            continue;
        }
        if (symbol_values[byte] == not_a_symbol)
            return invalid_symbol(byte, i);
        if (after_padding)
            return invalid_symbol('=', symbol_count);
    }

    // One symbol carries only six bits, never a whole byte. (With padding
    // this cannot happen: an "=" after a single symbol was refused above.)
    std::size_t const tail = symbol_count % 4;
    if (tail == 1)
        return make_error("Invalid input length: " + std::to_string(text.size()));

    // The padding must fill the last group up to four characters, no more, no less.
    std::size_t const padding = text.size() - symbol_count;
    std::size_t const expected_padding = tail == 0 ? 0 : 4 - tail;
    if (padding != expected_padding)
        return make_error(std::string("Invalid padding"));

    // The bits of the last symbol that fall outside the decoded bytes must be
    // zero, or two different texts would decode to the same bytes.
    if (tail != 0) {
        auto const last = static_cast<unsigned char>(text[symbol_count - 1]);
        std::uint8_t const unused_mask = tail == 2 ? 0x0f : 0x03;
        if ((symbol_values[last] & unused_mask) != 0)
            return make_error("Invalid last symbol " + std::to_string(last) + ", offset " + std::to_string(symbol_count - 1) + ".");
    }

    std::vector<std::uint8_t> bytes;
    bytes.reserve(symbol_count / 4 * 3 + (tail == 0 ? 0 : tail - 1));
    auto value_at = [&](std::size_t i) -> std::uint32_t { return symbol_values[static_cast<unsigned char>(text[i])]; };
    std::size_t i = 0;
    for (; i + 4 <= symbol_count; i += 4) {
        std::uint32_t const group = value_at(i) << 18 | value_at(i + 1) << 12 | value_at(i + 2) << 6 | value_at(i + 3);
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        bytes.push_back(static_cast<std::uint8_t>(group));
    }
    if (tail >= 2) {
        std::uint32_t group = value_at(i) << 18 | value_at(i + 1) << 12;
        if (tail == 3)
            group |= value_at(i + 2) << 6;
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (tail == 3)
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
    }
    return bytes;
}

}
