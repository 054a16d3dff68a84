/*
 * Builds a PrinterInfo from whatever a PrinterRecordSource reports, and converts text between
 * UTF-8 and UTF-16. printer_info_from_win32 reads the source, joins its reasons into one string
 * and passes that string with the status bits to derive_printer_state, which picks the state. Both
 * text directions put U+FFFD in place of malformed input, so a conversion reports no error for it.
 */
#include <korvane/printers/printer_info.hpp>

#include <cstddef>

namespace korvane::printers {

// Reasons follow the row order of printer_state_names. Bits that no row covers add nothing, and a
// zero status gives an empty list.
std::vector<std::string> collect_state_reasons(std::uint32_t status)
{
    std::vector<std::string> reasons;
    for (auto const& row : printer_state_names) {
        // One shared bit is enough, so a row whose mask had several bits would match on any of
        // them.
        if ((row.mask & status) != 0)
            reasons.emplace_back(row.name);
    }
    return reasons;
}

// The text is tested before the bits, and the first match wins. With no offline reason in the
// text, 0x4101 is Ready, 0x401 is Printing and 0x1 is Paused.
PrinterState derive_printer_state(std::uint32_t status, std::string_view joined_reasons)
{
    // The order matters: a printer that is offline and printing is offline,
    // and one that is paused but still processing counts as ready.
    constexpr std::uint32_t ready_bits = 0x4100;      // processing, io_active
    constexpr std::uint32_t printing_bits = 0x400;    // printing
    constexpr std::uint32_t paused_bits = 0x3B;       // paused, error, paper_jam, paper_out, manual_feed
    constexpr std::uint32_t offline_bits = 0x401084;  // pending_deletion, offline, not_available, door_open

    // A substring search, so the word counts wherever it stands, as in "paused,offline". It comes
    // before the zero test, so such a reason wins even when status is 0.
    if (joined_reasons.find("offline") != std::string_view::npos)
        return PrinterState::Offline;
    if (joined_reasons.find("pending_deletion") != std::string_view::npos)
        return PrinterState::Offline;
    // Zero has to be caught here: it matches no mask and would otherwise end as Unknown.
    if (status == 0 || (status & ready_bits) != 0)
        return PrinterState::Ready;
    if ((status & printing_bits) != 0)
        return PrinterState::Printing;
    if ((status & paused_bits) != 0)
        return PrinterState::Paused;
    // Status 0x400000 alone gets this far and is Offline, but 0x400001 has already returned
    // Paused.
    if ((status & offline_bits) != 0)
        return PrinterState::Offline;
    // Left for a nonzero status with no bit in the four masks, such as 0x40.
    return PrinterState::Unknown;
}

PrinterInfo printer_info_from_win32(PrinterRecordSource const& source)
{
    auto reasons = source.printer_state_reasons();
    // Keeps state_reasons from being empty. The word contains neither text that
    // derive_printer_state looks for, so it cannot change the state.
    if (reasons.empty())
        reasons.emplace_back("none");

    PrinterInfo info;
    info.name = source.printer_queue_name();
    info.is_default = source.is_default_printer();
    info.system_name = source.printer_system_name();
    info.driver_name = source.printer_driver_name();
    info.is_shared = source.printer_is_shared();
    info.empty_text = source.printer_empty_text();
    info.location = source.printer_location();
    auto const status = source.printer_status();
    info.port_name = source.printer_port_name();
    info.processor = source.printer_processor();
    info.description = source.printer_description();
    info.data_type = source.printer_data_type();

    std::string joined;
    for (std::size_t i = 0; i < reasons.size(); ++i) {
        if (i != 0)
            joined += ',';
        joined += reasons[i];
    }
    info.state = derive_printer_state(status, joined);
    // Moved only now because the join above still had to read the reasons.
    info.state_reasons = std::move(reasons);
    return info;
}

namespace {

// Expects a code point up to 0x10FFFF that is not a surrogate, and does not check; units_to_utf8
// filters before calling. U+20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

constexpr char32_t replacement_character = 0xFFFD;

bool is_lead_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_trail_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The text must end with a zero unit, since no length is passed. A null pointer gives an empty
// string.
template<typename Unit>
std::string units_to_utf8(Unit const* text)
{
    std::string out;
    if (text == nullptr)
        return out;
    for (std::size_t i = 0; text[i] != 0; ++i) {
        // Narrowing to 16 bits first keeps the value within 0 to 0xFFFF, whatever the width or
        // signedness of Unit.
        auto const unit = static_cast<char32_t>(static_cast<std::uint16_t>(text[i]));
        if (is_lead_surrogate(unit)) {
            // Reading one ahead stays inside the text: this unit is not zero, so the terminator is
            // at i + 1 at the earliest.
            auto const next = static_cast<char32_t>(static_cast<std::uint16_t>(text[i + 1]));
            if (is_trail_surrogate(next)) {
                // D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. The extra step over
                // the trail keeps it from being read again as a lone one.
                append_utf8(out, 0x10000 + (unit - 0xD800) * 0x400 + (next - 0xDC00));
                ++i;
            } else {
                // The unit after a lone lead (possibly the terminator) is read on its own.
                append_utf8(out, replacement_character);
            }
        } else if (is_trail_surrogate(unit)) {
            append_utf8(out, replacement_character);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

}

std::string wide_to_string(char16_t const* text) { return units_to_utf8(text); }

#if defined(_WIN32)
std::string wide_to_string(wchar_t const* text) { return units_to_utf8(text); }
#endif

std::u16string string_to_wide(std::string_view text)
{
    std::u16string out;
    // Enough for any input: a sequence never yields more units than it has bytes, as four bytes
    // become two units and a malformed byte becomes one.
    out.reserve(text.size());
    auto const byte_at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The bounds test comes first, so a sequence cut off by the end of the text counts as
    // malformed and is not read past.
    auto const is_continuation = [&](std::size_t i) { return i < text.size() && (byte_at(i) & 0xC0) == 0x80; };

    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char const lead = byte_at(i);
        // These defaults stand unless a branch accepts a whole sequence and sets both. A bad lead
        // therefore costs one byte and decoding resumes at the next: E2 82 at the end of the text
        // gives two U+FFFD.
        char32_t code_point = replacement_character;
        std::size_t length = 1;
        if (lead < 0x80) {
            code_point = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF && is_continuation(i + 1)) {
            // Leads C0 and C1 are left out because they could only encode values below 0x80. C3 A9
            // gives 0xE9.
            code_point = (char32_t(lead & 0x1F) << 6) | (byte_at(i + 1) & 0x3F);
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF && is_continuation(i + 1) && is_continuation(i + 2)) {
            char32_t const candidate = (char32_t(lead & 0x0F) << 12) | (char32_t(byte_at(i + 1) & 0x3F) << 6) | (byte_at(i + 2) & 0x3F);
            // Overlong forms and encoded surrogates are malformed.
            if (candidate >= 0x800 && !(candidate >= 0xD800 && candidate <= 0xDFFF)) {
                code_point = candidate;
                length = 3;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4 && is_continuation(i + 1) && is_continuation(i + 2) && is_continuation(i + 3)) {
            char32_t const candidate = (char32_t(lead & 0x07) << 18) | (char32_t(byte_at(i + 1) & 0x3F) << 12)
                | (char32_t(byte_at(i + 2) & 0x3F) << 6) | (byte_at(i + 3) & 0x3F);
            // F4 90 80 80 would be 0x110000, beyond the last code point, so its four bytes are
            // replaced one by one.
            if (candidate >= 0x10000 && candidate <= 0x10FFFF) {
                code_point = candidate;
                length = 4;
            }
        }
        // UTF-16 needs a pair here: 0x1F600 less 0x10000 is 0xF600, whose upper bits give D83D and
        // lower ten bits DE00.
        if (code_point >= 0x10000) {
            code_point -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code_point >> 10));
            out += static_cast<char16_t>(0xDC00 + (code_point & 0x3FF));
        } else {
            out += static_cast<char16_t>(code_point);
        }
        i += length;
    }
    return out;
}

char const* printer_state_name(PrinterState state)
{
    switch (state) {
    case PrinterState::Ready: return "Ready";
    case PrinterState::Offline: return "Offline";
    case PrinterState::Paused: return "Paused";
    case PrinterState::Printing: return "Printing";
    case PrinterState::Unknown: return "Unknown";
    }
    // Reached only by a value that is none of the enumerators.
    return "Unknown";
}

}
