// Starting Ghostscript's console program on Windows: CreateProcessW with an
// explicit program path and a quoted command line, three anonymous pipes, and
// two reader threads that drain the outputs while this thread writes the
// document. The child gets no console window (the program is a windowed one,
// and a console would flash up for every conversion) and inherits its own
// three pipe ends and nothing else. Built only for Windows.

#include <korvane/printers/ghostscript.hpp>
#include <korvane/printers/printer_info.hpp>

#ifndef NOMINMAX
#    define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace korvane::printers {

namespace {

std::wstring to_wide(std::string const& text)
{
    auto const units = string_to_wide(text);
    return std::wstring(units.begin(), units.end());
}

// The system's description of the code, then " (os error N)".
PrintersError os_error(DWORD code)
{
    wchar_t* buffer = nullptr;
    DWORD const length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string description = length != 0 && buffer != nullptr ? wide_to_string(buffer) : std::string("Unknown error");
    if (buffer != nullptr)
        LocalFree(buffer);
    while (!description.empty() && (description.back() == '\n' || description.back() == '\r' || description.back() == ' '))
        description.pop_back();
    return printers_error_from_display(description + " (os error " + std::to_string(code) + ")", PrinterFailureKind::ConverterFailure);
}

PrintersError not_found() { return printers_error_from_display(std::string(program_not_found_message), PrinterFailureKind::ConverterFailure); }

// A kernel handle that closes itself.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    Handle(Handle const&) = delete;
    Handle& operator=(Handle const&) = delete;
    ~Handle() { close(); }
    HANDLE get() const { return m_handle; }
    HANDLE* out() { return &m_handle; }
    void close()
    {
        if (m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
        m_handle = nullptr;
    }

private:
    HANDLE m_handle { nullptr };
};

// Bare names are looked up in PATH only. Windows' own order would try the
// program's and the working folder first, where anyone who can drop a file
// would choose what runs; a name with a folder is used unchanged.
std::optional<std::wstring> find_on_path(std::wstring const& name)
{
    if (name.empty())
        return std::nullopt;
    DWORD const size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0)
        return std::nullopt;
    std::wstring path(size, L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), size));

    // Like CreateProcessW, add ".exe" to a name without an extension.
    bool const has_extension = name.find(L'.') != std::wstring::npos;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L';', start);
        if (end == std::wstring::npos)
            end = path.size();
        std::wstring folder = path.substr(start, end - start);
        start = end + 1;
        folder.erase(std::remove(folder.begin(), folder.end(), L'"'), folder.end());
        if (folder.empty())
            continue;
        if (folder.back() != L'\\' && folder.back() != L'/')
            folder += L'\\';
        {
            std::wstring const candidate = has_extension ? folder + name : folder + name + L".exe";
            DWORD const attributes = GetFileAttributesW(candidate.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                return candidate;
        }
    }
    return std::nullopt;
}

// The attribute list that limits what a child inherits to the handles given.
// The handles must stay valid until the child has been created.
class InheritOnly {
public:
    static Result<InheritOnly, DWORD> create(std::span<HANDLE> handles)
    {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        InheritOnly made;
        made.m_storage.resize(size);
        auto* list = made.list();
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
            return Error { GetLastError() };
        made.m_initialized = true;
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(), handles.size_bytes(),
                nullptr, nullptr))
            return Error { GetLastError() };
        return made;
    }
    InheritOnly(InheritOnly&& other) noexcept
        : m_storage(std::move(other.m_storage))
        , m_initialized(std::exchange(other.m_initialized, false))
    {
    }
    InheritOnly& operator=(InheritOnly&&) = delete;
    ~InheritOnly()
    {
        if (m_initialized)
            DeleteProcThreadAttributeList(list());
    }
    LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data()); }

private:
    InheritOnly() = default;
    std::vector<std::byte> m_storage;
    bool m_initialized { false };
};

// One output of the child, read to its end on a thread of its own.
struct Reader {
    HANDLE pipe { nullptr };
    std::vector<std::uint8_t> bytes;
    DWORD error { 0 };
    std::atomic<bool> stop { false };
};

DWORD WINAPI read_to_end(LPVOID parameter)
{
    auto& reader = *static_cast<Reader*>(parameter);
    std::array<std::uint8_t, 65536> buffer {};
    while (!reader.stop) {
        DWORD got = 0;
        if (!ReadFile(reader.pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            // The child closing its end is the normal end of the stream.
            DWORD const error = GetLastError();
            if (error != ERROR_BROKEN_PIPE && error != ERROR_OPERATION_ABORTED)
                reader.error = error;
            return 0;
        }
        reader.bytes.insert(reader.bytes.end(), buffer.begin(), buffer.begin() + got);
    }
    return 0;
}

// Ends a reader thread that may be blocked in ReadFile, without waiting for
// the child to close its end.
void stop_reader(Reader& reader, HANDLE thread)
{
    reader.stop = true;
    do
        CancelSynchronousIo(thread);
    while (WaitForSingleObject(thread, 10) == WAIT_TIMEOUT);
}

class Win32ProcessRunner final : public ChildProcessRunner {
private:
    Result<ChildOutcome, PrintersError> run_impl(std::string const& program, std::vector<std::string> const& arguments,
        std::span<const std::uint8_t> input) override
    {
        std::wstring application;
        if (program.find_first_of("\\/:") != std::string::npos) {
            application = to_wide(program);
        } else {
            auto found = find_on_path(to_wide(program));
            if (!found)
                return Error { not_found() };
            application = std::move(*found);
        }
        std::wstring command_line = to_wide(windows_command_line(program, arguments));

        // No end is inheritable when made, and the child is given an explicit
        // list of the handles it may inherit: another thread's conversion
        // must not hand this conversion's pipe ends to its own child, which
        // would then hold them open and keep this one waiting for their
        // ends. The list needs the handles inheritable, so they are made so
        // only under the lock, for the one CreateProcessW that gives them to
        // this child, and closed before it is released: a start elsewhere in
        // the process that inherits every handle it can finds none of ours.
        Handle input_read, input_write, output_read, output_write, error_read, error_write;
        if (!CreatePipe(input_read.out(), input_write.out(), nullptr, 0)
            || !CreatePipe(output_read.out(), output_write.out(), nullptr, 0)
            || !CreatePipe(error_read.out(), error_write.out(), nullptr, 0))
            return Error { os_error(GetLastError()) };

        std::array<HANDLE, 3> inherited { input_read.get(), output_write.get(), error_write.get() };
        auto attributes = InheritOnly::create(inherited);
        if (!attributes)
            return Error { os_error(attributes.error()) };

        STARTUPINFOEXW startup {};
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = input_read.get();
        startup.StartupInfo.hStdOutput = output_write.get();
        startup.StartupInfo.hStdError = error_write.get();
        startup.lpAttributeList = attributes->list();
        PROCESS_INFORMATION started {};
        BOOL created = FALSE;
        DWORD create_error = 0;
        {
            static std::mutex inheritance;
            std::lock_guard const lock(inheritance);
            if (!std::all_of(inherited.begin(), inherited.end(),
                    [](HANDLE handle) { return SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) != FALSE; })) {
                create_error = GetLastError();
            } else {
                created = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                    CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo, &started);
                create_error = GetLastError();
            }
            input_read.close();
            output_write.close();
            error_write.close();
        }
        if (!created) {
            if (create_error == ERROR_FILE_NOT_FOUND || create_error == ERROR_PATH_NOT_FOUND)
                return Error { not_found() };
            return Error { os_error(create_error) };
        }
        Handle process(started.hProcess);
        Handle main_thread(started.hThread);

        Reader output;
        output.pipe = output_read.get();
        Reader errors;
        errors.pipe = error_read.get();
        Handle output_thread(CreateThread(nullptr, 0, read_to_end, &output, 0, nullptr));
        Handle error_thread(CreateThread(nullptr, 0, read_to_end, &errors, 0, nullptr));

        std::optional<PrintersError> failure;
        if (output_thread.get() == nullptr || error_thread.get() == nullptr)
            failure = os_error(GetLastError());

        // Every write goes on from the bytes the previous ones took.
        std::size_t written = 0;
        while (!failure && written < input.size()) {
            auto const chunk = static_cast<DWORD>(std::min<std::size_t>(input.size() - written, 1u << 20));
            DWORD took = 0;
            if (!WriteFile(input_write.get(), input.data() + written, chunk, &took, nullptr))
                failure = os_error(GetLastError());
            else if (took == 0)
                failure = printers_error_from_display(std::string(short_write_message), PrinterFailureKind::ConverterFailure);
            else
                written += took;
        }
        input_write.close();

        if (failure) {
            // Neither waited for nor stopped: every handle of ours goes now.
            if (output_thread.get() != nullptr)
                stop_reader(output, output_thread.get());
            if (error_thread.get() != nullptr)
                stop_reader(errors, error_thread.get());
            return Error { std::move(*failure) };
        }

        WaitForSingleObject(output_thread.get(), INFINITE);
        WaitForSingleObject(error_thread.get(), INFINITE);
        output_read.close();
        error_read.close();
        if (output.error != 0)
            return Error { os_error(output.error) };
        if (errors.error != 0)
            return Error { os_error(errors.error) };

        if (WaitForSingleObject(process.get(), INFINITE) == WAIT_FAILED)
            return Error { os_error(GetLastError()) };
        DWORD exit_code = 0;
        if (!GetExitCodeProcess(process.get(), &exit_code))
            return Error { os_error(GetLastError()) };
        return ChildOutcome { signed_exit_code(exit_code), std::move(output.bytes), std::move(errors.bytes) };
    }
};

}

ChildProcessRunner& system_process_runner()
{
    static Win32ProcessRunner runner;
    return runner;
}

}
