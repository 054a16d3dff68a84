// The Windows print spooler behind the spooler seam. Built only for Windows.

#include <korvane/printers/printer_info.hpp>
#include <korvane/printers/spooler.hpp>

#ifndef NOMINMAX
#    define NOMINMAX
#endif
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace korvane::printers {

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the Windows spooler speaks UTF-16");

// The spooler's functions, looked up in winspool.drv the first time a printer
// is asked for, so a process that never prints never loads it. Loading it is
// not free: Wine's, for one, brings its whole printer list in line with CUPS
// in every process that loads it, under a lock shared by every process of the
// prefix, and drops the printers that CUPS does not know there and then.
struct SpoolerFunctions {
    decltype(&::EnumPrintersW) enum_printers { nullptr };
    decltype(&::GetDefaultPrinterW) get_default_printer { nullptr };
    decltype(&::OpenPrinterW) open_printer { nullptr };
    decltype(&::StartDocPrinterW) start_doc_printer { nullptr };
    decltype(&::StartPagePrinter) start_page_printer { nullptr };
    decltype(&::WritePrinter) write_printer { nullptr };
    decltype(&::EndPagePrinter) end_page_printer { nullptr };
    decltype(&::EndDocPrinter) end_doc_printer { nullptr };
    decltype(&::ClosePrinter) close_printer { nullptr };
};

SpoolerFunctions const& spooler_functions()
{
    static SpoolerFunctions const functions = [] {
        SpoolerFunctions found;
        auto* module = LoadLibraryW(L"winspool.drv");
        if (!module)
            return found;
        auto find = [module](auto& slot, char const* name) {
            // Through the generic function type, which every function pointer
            // may be cast to and from.
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
                reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
        };
        find(found.enum_printers, "EnumPrintersW");
        find(found.get_default_printer, "GetDefaultPrinterW");
        find(found.open_printer, "OpenPrinterW");
        find(found.start_doc_printer, "StartDocPrinterW");
        find(found.start_page_printer, "StartPagePrinter");
        find(found.write_printer, "WritePrinter");
        find(found.end_page_printer, "EndPagePrinter");
        find(found.end_doc_printer, "EndDocPrinter");
        find(found.close_printer, "ClosePrinter");
        return found;
    }();
    return functions;
}

// Calls a spooler function, or fails as a missing one would.
template<typename Function, typename... Arguments>
auto call_spooler(Function* function, Arguments... arguments) -> decltype(function(arguments...))
{
    if (!function) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return {};
    }
    return function(arguments...);
}

// UTF-8 to the NUL-ended UTF-16 the spooler takes; a NUL inside the text
// stays, so the spooler sees the text end there.
std::wstring to_wide(std::string const& text)
{
    auto const units = string_to_wide(text);
    return std::wstring(units.begin(), units.end());
}

// The spooler's answer to one level-2 listing; entries point into `storage`.
struct PrinterInfo2Buffer {
    std::vector<PRINTER_INFO_2W> storage;
    DWORD count { 0 };
};

PrinterInfo2Buffer enum_printers_level2()
{
    constexpr DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    PrinterInfo2Buffer buffer;
    DWORD needed = 0;
    DWORD returned = 0;
    // Nothing to list, or a spooler that cannot be reached, answers here.
    if (call_spooler(spooler_functions().enum_printers, flags, nullptr, 2, nullptr, 0, &needed, &returned) || needed == 0)
        return buffer;

    // Whole entries, so the buffer is aligned for PRINTER_INFO_2W; the strings
    // the spooler places after the entries fit in the rounded-up tail.
    std::size_t const entries = (needed + sizeof(PRINTER_INFO_2W) - 1) / sizeof(PRINTER_INFO_2W);
    buffer.storage.resize(entries);
    returned = 0;
    // A printer added since the size query makes this fail; that listing is empty.
    if (!call_spooler(spooler_functions().enum_printers, flags, nullptr, 2, reinterpret_cast<LPBYTE>(buffer.storage.data()), needed, &needed, &returned)) {
        buffer.storage.clear();
        return buffer;
    }
    buffer.count = returned;
    return buffer;
}

class Win32PrinterEntry final : public PrinterRecordSource {
public:
    explicit Win32PrinterEntry(PRINTER_INFO_2W const& entry) : m_entry(entry) {}

    std::string printer_queue_name() const override { return wide_to_string(m_entry.pPrinterName); }
    bool is_default_printer() const override
    {
        DWORD length = 0;
        call_spooler(spooler_functions().get_default_printer, nullptr, &length);
        if (length == 0)
            return false;
        std::vector<wchar_t> name(length, L'\0');
        if (!call_spooler(spooler_functions().get_default_printer, name.data(), &length))
            name.assign(1, L'\0');
        return m_entry.pPrinterName != nullptr && std::wcscmp(name.data(), m_entry.pPrinterName) == 0;
    }
    std::string printer_system_name() const override { return wide_to_string(m_entry.pPrinterName); }
    std::string printer_driver_name() const override { return wide_to_string(m_entry.pDriverName); }
    bool printer_is_shared() const override { return (m_entry.Attributes & PRINTER_ATTRIBUTE_SHARED) != 0; }
    std::string printer_empty_text() const override { return {}; }
    std::string printer_location() const override { return wide_to_string(m_entry.pLocation); }
    std::uint32_t printer_status() const override { return m_entry.Status; }
    std::vector<std::string> printer_state_reasons() const override { return collect_state_reasons(m_entry.Status); }
    std::string printer_port_name() const override { return wide_to_string(m_entry.pPortName); }
    std::string printer_processor() const override { return wide_to_string(m_entry.pPrintProcessor); }
    std::string printer_description() const override { return wide_to_string(m_entry.pComment); }
    std::string printer_data_type() const override { return wide_to_string(m_entry.pDatatype); }

private:
    PRINTER_INFO_2W const& m_entry;
};

HANDLE handle_of(SpoolerHandle handle) { return reinterpret_cast<HANDLE>(handle); }

class Win32Spooler final : public Spooler {
private:
    std::vector<PrinterInfo> enumerate_printers_impl() override
    {
        auto const buffer = enum_printers_level2();
        std::vector<PrinterInfo> printers;
        printers.reserve(buffer.count);
        for (DWORD i = 0; i < buffer.count; ++i) {
            auto const& entry = buffer.storage[i];
            if (entry.pPrinterName == nullptr)
                continue;
            printers.push_back(printer_info_from_win32(Win32PrinterEntry(entry)));
        }
        return printers;
    }

    SpoolerHandle open_printer_impl(std::string const& system_name) override
    {
        auto name = to_wide(system_name);
        HANDLE handle = nullptr;
        if (!call_spooler(spooler_functions().open_printer, name.data(), &handle, nullptr) || handle == nullptr)
            return 0;
        return reinterpret_cast<SpoolerHandle>(handle);
    }

    std::uint32_t start_doc_printer_impl(SpoolerHandle handle, DocumentInfo const& info) override
    {
        auto document_name = to_wide(info.document_name);
        auto data_type = to_wide(info.data_type);
        DOC_INFO_1W document {};
        document.pDocName = document_name.data();
        document.pOutputFile = nullptr;
        document.pDatatype = data_type.data();
        return call_spooler(spooler_functions().start_doc_printer, handle_of(handle), 1, reinterpret_cast<LPBYTE>(&document));
    }

    bool start_page_printer_impl(SpoolerHandle handle) override { return call_spooler(spooler_functions().start_page_printer, handle_of(handle)) != FALSE; }

    bool write_printer_impl(SpoolerHandle handle, std::span<const std::uint8_t> bytes, std::uint64_t& written) override
    {
        // WritePrinter counts in 32 bits. A buffer below 4 GiB goes in one call;
        // a larger one goes in as many as it takes rather than being cut short.
        constexpr std::size_t max_write = std::numeric_limits<DWORD>::max();
        std::size_t offset = 0;
        bool ok = true;
        do {
            std::size_t const chunk = std::min(bytes.size() - offset, max_write);
            DWORD chunk_written = 0;
            void* data = const_cast<std::uint8_t*>(bytes.data() + offset);
            ok = call_spooler(spooler_functions().write_printer, handle_of(handle), data, static_cast<DWORD>(chunk), &chunk_written) != FALSE;
            written += chunk_written;
            offset += chunk;
        } while (ok && offset < bytes.size());
        return ok;
    }

    bool end_page_printer_impl(SpoolerHandle handle) override { return call_spooler(spooler_functions().end_page_printer, handle_of(handle)) != FALSE; }
    bool end_doc_printer_impl(SpoolerHandle handle) override { return call_spooler(spooler_functions().end_doc_printer, handle_of(handle)) != FALSE; }
    bool close_printer_impl(SpoolerHandle handle) override { return call_spooler(spooler_functions().close_printer, handle_of(handle)) != FALSE; }
};

}

Spooler& system_spooler()
{
    static Win32Spooler spooler;
    return spooler;
}

}
