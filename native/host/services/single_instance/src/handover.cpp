/*
 * Turns a hand-over into bytes and back, and checks text for well-formed Unicode. Both the lossy
 * conversion and the strict UTF-8 check step through their input by the result of sequence_length,
 * so they agree on what is invalid. Decoding cuts at the NUL, repairs the bytes and only then
 * splits, so every piece it returns is valid UTF-8. No state is kept between calls.
 */
#include <korvane/single_instance/handover.hpp>

#include <algorithm>

namespace korvane::single_instance {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence at the start of `bytes`, or, when it
// is not well-formed, minus the length of its longest valid prefix (at least
// one byte), so the caller replaces exactly that maximal subpart.
int sequence_length(std::string_view bytes)
{
    // The first byte is read unchecked, so `bytes` must not be empty; both callers loop only while
    // bytes remain.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char const lead = byte(0);
    if (lead < 0x80)
        return 1;
    int needed = 0;
    // These bounds apply to the second byte only. E0 and F0 raise the lower one to refuse overlong
    // forms, and F4 lowers the upper one to stay within U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return -1;
    }
    for (int i = 1; i <= needed; ++i) {
        auto const at = static_cast<std::size_t>(i);
        if (at >= bytes.size())
            return -i;
        auto const next = byte(at);
        // Here i bytes have been accepted: E2 82 41 fails at i = 2 and returns -2, so one
        // replacement covers E2 82 and 41 is read next as "A".
        if (i == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF))
            return -i;
    }
    return needed + 1;
}

}

InstanceNames instance_names(std::string_view identifier)
{
    std::string base(identifier);
    return { base + "-sim", base + "-sic", base + "-siw" };
}

std::vector<std::uint8_t> encode_handover(std::string_view working_directory, std::vector<std::string> const& arguments)
{
    std::vector<std::uint8_t> bytes(working_directory.begin(), working_directory.end());
    bytes.push_back('|');
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // The bar after the directory already precedes the first argument: "/a" with x and y gives
        // "/a|x|y".
        if (i > 0)
            bytes.push_back('|');
        bytes.insert(bytes.end(), arguments[i].begin(), arguments[i].end());
    }
    bytes.push_back('\0');
    return bytes;
}

std::string utf8_lossy(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        auto const length = sequence_length(bytes);
        if (length > 0) {
            text.append(bytes.substr(0, static_cast<std::size_t>(length)));
            bytes.remove_prefix(static_cast<std::size_t>(length));
        } else {
            text.append(replacement);
            bytes.remove_prefix(static_cast<std::size_t>(-length));
        }
    }
    return text;
}

bool is_valid_utf8(std::string_view bytes)
{
    while (!bytes.empty()) {
        auto const length = sequence_length(bytes);
        if (length <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(length));
    }
    return true;
}

Handover decode_handover(std::span<std::uint8_t const> bytes)
{
    auto const end = std::find(bytes.begin(), bytes.end(), std::uint8_t { 0 });
    std::string_view raw(reinterpret_cast<char const*>(bytes.data()), static_cast<std::size_t>(end - bytes.begin()));
    auto const text = utf8_lossy(raw);

    Handover handover;
    std::size_t start = 0;
    auto bar = text.find('|');
    // Without a bar, `bar` is npos and the whole text becomes the directory.
    handover.working_directory = text.substr(0, bar);
    while (bar != std::string::npos) {
        start = bar + 1;
        bar = text.find('|', start);
        // A trailing bar yields a last empty argument: "d|x|" gives "x" and "".
        handover.arguments.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    }
    return handover;
}

bool is_valid_utf16(std::u16string_view units)
{
    for (std::size_t i = 0; i < units.size(); ++i) {
        auto const unit = units[i];
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return false;
            // Skips the low half, so a low surrogate met at the top of the loop is always
            // unpaired.
            ++i;
        }
    }
    return true;
}

}
