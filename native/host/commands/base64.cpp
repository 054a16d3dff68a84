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
    // First pass: find where the symbols end and check every character, so the
    // first bad character is the one reported, wherever it is.
    std::size_t symbol_count = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto const byte = static_cast<unsigned char>(text[i]);
        if (byte == '=') {
            if (symbol_count == text.size())
                symbol_count = i;
            continue;
        }
        if (symbol_values[byte] == not_a_symbol)
            return invalid_symbol(byte, i);
        // A symbol after padding: the "=" was not at the end.
        if (symbol_count != text.size())
            return invalid_symbol('=', symbol_count);
    }

    // One symbol carries only six bits, never a whole byte.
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
