/*
 * Builds PrintersError values and renders them as debug text. Both printers_error_from_display
 * overloads end in PrintersError::make, which captures the backtrace at that moment; debug_text
 * later combines message, failure kind and trace. Strings in that output pass through
 * quoted_debug_text, so control characters in a message cannot break up the line.
 */
#include <korvane/printers/printers_error.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#    ifndef NOMINMAX
#        define NOMINMAX
#    endif
#    include <windows.h>
#elif defined(__GLIBC__)
#    include <execinfo.h>
#endif

namespace korvane::printers {

char const* failure_kind_name(PrinterFailureKind kind)
{
    switch (kind) {
    case PrinterFailureKind::FileFailure: return "FileFailure";
    case PrinterFailureKind::PrintFailure: return "PrintFailure";
    case PrinterFailureKind::GenericFailure: return "GenericFailure";
    case PrinterFailureKind::ConverterFailure: return "ConverterFailure";
    case PrinterFailureKind::JobFailure: return "JobFailure";
    }
    // A value outside the enumerators is reported as a generic failure.
    return "GenericFailure";
}

bool backtrace_capture_enabled()
{
    // Read once: an error built later must not change form because the
    // environment changed under a running host.
    static bool const enabled = [] {
        char const* value = std::getenv("KORVANE_BACKTRACE");
        // Unset, empty and exactly "0" mean off. Any other value means on, even "false" or "00".
        return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
    }();
    return enabled;
}

Backtrace Backtrace::capture()
{
    if (!backtrace_capture_enabled())
        return disabled();

    Backtrace trace;
    // Set before any frame is collected, so a capture that finds none prints as "[]" and not as
    // "<disabled>".
    trace.m_captured = true;
    constexpr int max_frames = 64;
    void* addresses[max_frames];
#if defined(_WIN32)
    // Skips no frames, so this function can appear in its own trace. Frames beyond max_frames are
    // dropped. Only addresses are recorded here, not symbol names.
    auto const count = static_cast<int>(CaptureStackBackTrace(0, max_frames, addresses, nullptr));
    for (int i = 0; i < count; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%p", addresses[i]);
        trace.m_frames.emplace_back(text);
    }
#elif defined(__GLIBC__)
    int const count = ::backtrace(addresses, max_frames);
    // The array and its strings are one malloc'd block, so each string is copied before the single
    // free. If the call returns null, the trace keeps no frames.
    if (char** symbols = ::backtrace_symbols(addresses, count)) {
        for (int i = 0; i < count; ++i)
            trace.m_frames.emplace_back(symbols[i]);
        std::free(symbols);
    }
#else
    (void)addresses;
#endif
    return trace;
}

std::string Backtrace::debug_text() const
{
    if (!m_captured)
        return "<disabled>";
    std::string text = "[";
    for (std::size_t i = 0; i < m_frames.size(); ++i) {
        if (i != 0)
            text += ", ";
        text += quoted_debug_text(m_frames[i]);
    }
    text += ']';
    return text;
}

// The trace starts from this call, so it shows where the error was built, not where it is later
// printed.
PrintersError PrintersError::make(std::string message, PrinterFailureKind failure)
{
    return PrintersError { std::move(message), failure, Backtrace::capture() };
}

std::string PrintersError::debug_text() const
{
    std::string text = "PrintersError { message: ";
    text += quoted_debug_text(message);
    text += ", failure: ";
    text += failure_kind_name(failure);
    text += ", backtrace: ";
    text += backtrace.debug_text();
    text += " }";
    return text;
}

// Works on bytes, not code points. Multi-byte UTF-8 is copied unchanged except for the C1
// controls, and malformed bytes also pass through as they are.
std::string quoted_debug_text(std::string_view text)
{
    std::string out = "\"";
    auto escape_code = [&](unsigned code) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "\\u{%x}", code);
        out += buffer;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto const byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
        // Here continue moves the for loop on to the next byte, while break in the default case
        // only leaves the switch and goes on to the tests below.
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\0': out += "\\0"; continue;
        default: break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            escape_code(byte);
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80
            && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // C1 control characters, U+0080 to U+009F.
            escape_code(static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else {
            out += static_cast<char>(byte);
        }
    }
    out += '"';
    return out;
}

namespace {

// The system's description of an error code. On Windows that is FormatMessageW's text
// in UTF-8, as the system words it (the C++ library's own text there is the narrow code
// page's, with its closing full stop cut off).
std::string system_description(std::error_code error)
{
#if defined(_WIN32)
    // Only system-category values are Windows error codes; the same number in another category
    // means something else.
    if (error.category() == std::system_category()) {
        wchar_t* buffer = nullptr;
        // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer,
        // hence the cast of a pointer to a pointer and the LocalFree below. IGNORE_INSERTS leaves
        // placeholders such as %1 alone, as no arguments are passed.
        DWORD const length = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        std::string text;
        if (length > 0 && buffer != nullptr) {
            // The first call only measures. Because an explicit length is given, no terminator is
            // counted and text ends up exactly size bytes long.
            int const size = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
            if (size > 0) {
                text.resize(static_cast<std::size_t>(size));
                WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), size, nullptr, nullptr);
            }
        }
        if (buffer != nullptr)
            LocalFree(buffer);
        // An unknown code or a failed conversion leaves text empty and falls through to the
        // library's message.
        if (!text.empty())
            return text;
    }
#endif
    return error.message();
}

}

PrintersError printers_error_from_display(std::error_code error, PrinterFailureKind failure)
{
    std::string description = system_description(error);
    // Windows descriptions usually end in a line break, which would split the message before the
    // suffix. "Access is denied.\r\n" with code 5 becomes "Access is denied. (os error 5)".
    while (!description.empty() && (description.back() == '\n' || description.back() == '\r' || description.back() == ' '))
        description.pop_back();
    description += " (os error ";
    description += std::to_string(error.value());
    description += ')';
    return PrintersError::make(std::move(description), failure);
}

// The text is used as given, with no trimming and no code added, so a caller that wants the suffix
// must include it.
PrintersError printers_error_from_display(std::string display_text, PrinterFailureKind failure)
{
    return PrintersError::make(std::move(display_text), failure);
}

}
