// The Windows installer step: the verified NSIS installer or MSI package is
// written to a temporary file and started through the shell in passive mode;
// the program then ends and the installer starts it again. A ZIP package is
// unpacked into a temporary folder, and its first "exe" or "msi" file is the
// installer.

#include <korvane/win32_text.hpp>
#include <korvane/updater/archive.hpp>
#include <korvane/updater/installer.hpp>
#include <korvane/updater/shell_execute_error.hpp>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>

namespace korvane::updater {

namespace {

using korvane::win32::widen;
using korvane::win32::narrow;

std::string system_error_text(DWORD code)
{
    wchar_t* buffer = nullptr;
    auto const length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : L"unknown error";
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n'))
        text.pop_back();
    return narrow(text) + " (os error " + std::to_string(code) + ")";
}

// ShellExecuteW answers with a code of its own (see shell_execute_error.hpp).
std::string launch_error_text(INT_PTR result)
{
    if (auto text = shell_execute_error_text(static_cast<std::intptr_t>(result)))
        return *text;
    return system_error_text(static_cast<DWORD>(result));
}

class ShellLauncher final : public Launcher {
public:
    Result<void> start(std::string const& program, std::vector<std::string> const& arguments) override
    {
        auto const file = widen(program);
        auto const parameters = widen(join_arguments(arguments));
        // Its result, not the thread's last error, says what went wrong.
        auto const result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", file.c_str(), parameters.c_str(), nullptr, SW_SHOW));
        if (result <= 32)
            return make_error(launch_error_text(result));
        return {};
    }
};

std::optional<std::string> environment_text(wchar_t const* name)
{
    auto const length = GetEnvironmentVariableW(name, nullptr, 0);
    if (length == 0)
        return std::nullopt;
    std::wstring value(length, L'\0');
    auto const written = GetEnvironmentVariableW(name, value.data(), length);
    if (written == 0 || written >= length)
        return std::nullopt;
    value.resize(written);
    return narrow(value);
}

class WindowsInstaller final : public Installer {
public:
    WindowsInstaller(std::shared_ptr<Launcher> launcher, std::vector<std::string> program_arguments, std::string temp_directory)
        : m_launcher(std::move(launcher))
        , m_program_arguments(std::move(program_arguments))
        , m_temp_directory(std::move(temp_directory))
    {
    }

    Result<void> install(std::span<std::uint8_t const> package) override
    {
        auto const kind = package_kind(package);
        if (kind == PackageKind::Zip)
            return install_archive(package);
        if (kind != PackageKind::Nsis && kind != PackageKind::Msi)
            return make_error(std::string(invalid_binary_text));

        auto directory = temp_directory();
        if (directory.empty())
            return make_error(std::string("failed to create temporary directory"));
        // GetTempFileNameW reserves a unique name by creating an empty file; the
        // installer goes beside it under that name plus its extension, and the
        // placeholder is removed once the installer is written (or was not).
        wchar_t name[MAX_PATH] = {};
        if (GetTempFileNameW(widen(directory).c_str(), L"kvu", 0, name) == 0)
            return make_error(system_error_text(GetLastError()));
        auto path = narrow(name) + (kind == PackageKind::Msi ? ".msi" : ".exe");
        std::filesystem::path const installer(widen(path));
        bool written = false;
        {
            std::ofstream out(installer, std::ios::binary);
            out.write(reinterpret_cast<char const*>(package.data()), static_cast<std::streamsize>(package.size()));
            out.flush();
            written = static_cast<bool>(out);
        }
        DeleteFileW(name);
        std::error_code ignored;
        if (!written) {
            std::filesystem::remove(installer, ignored);
            return make_error("failed to write the installer " + path);
        }
        auto started = start(kind, path);
        if (!started)
            std::filesystem::remove(installer, ignored);
        return started;
    }

private:
    std::string temp_directory() const
    {
        if (!m_temp_directory.empty())
            return m_temp_directory;
        wchar_t buffer[MAX_PATH + 1] = {};
        if (GetTempPathW(MAX_PATH + 1, buffer) == 0)
            return {};
        return narrow(buffer);
    }

    Result<void> start(PackageKind kind, std::string const& path)
    {
        if (kind == PackageKind::Nsis)
            return m_launcher->start(path, nsis_arguments(m_program_arguments));
        // The wide form: the narrow environment is in the ANSI code page.
        auto command = msi_command(environment_text(L"SYSTEMROOT"), path, m_program_arguments);
        return m_launcher->start(command.program, command.arguments);
    }

    Result<void> install_archive(std::span<std::uint8_t const> package)
    {
        auto const directory = temp_directory();
        if (directory.empty())
            return make_error(std::string("failed to create temporary directory"));
        // A fresh folder: GetTempFileNameW reserves a unique name, which then
        // becomes the folder.
        wchar_t name[MAX_PATH] = {};
        if (GetTempFileNameW(widen(directory).c_str(), L"kvz", 0, name) == 0 || !DeleteFileW(name)
            || !CreateDirectoryW(name, nullptr))
            return make_error(std::string("failed to create temporary directory"));
        std::filesystem::path const folder(name);
        auto fail = [&folder](std::string text) -> Result<void> {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
            return make_error(std::move(text));
        };
        auto files = unpack_zip(package, folder);
        if (!files)
            return fail(files.error());
        auto installer = first_with_extension(*files, { "exe", "msi" });
        if (!installer)
            return fail(std::string(binary_not_in_archive_text));
        auto const path = folder / std::filesystem::path(std::u8string(installer->begin(), installer->end()));
        auto const kind = installer->ends_with(".msi") ? PackageKind::Msi : PackageKind::Nsis;
        if (auto started = start(kind, narrow(path.wstring())); !started)
            return fail(started.error());
        return {};
    }

    std::shared_ptr<Launcher> m_launcher;
    std::vector<std::string> m_program_arguments;
    std::string m_temp_directory;
};

}

std::unique_ptr<Installer> make_installer(std::shared_ptr<Launcher> launcher, std::vector<std::string> program_arguments,
    std::string temp_directory)
{
    return std::make_unique<WindowsInstaller>(std::move(launcher), std::move(program_arguments), std::move(temp_directory));
}

std::shared_ptr<Launcher> platform_launcher() { return std::make_shared<ShellLauncher>(); }

void remove_leftover_packages(std::string const& temp_directory)
{
    std::wstring folder;
    if (!temp_directory.empty()) {
        folder = widen(temp_directory);
    } else {
        wchar_t buffer[MAX_PATH + 1] = {};
        if (GetTempPathW(MAX_PATH + 1, buffer) == 0)
            return;
        folder = buffer;
    }
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/')
        folder += L'\\';
    // The names install() gives: installers, the folders of ZIP packages, and
    // a name-reserving placeholder left by a process that ended in between.
    for (auto const* pattern : { L"kvu*.tmp.exe", L"kvu*.tmp.msi", L"kvu*.tmp", L"kvz*.tmp" }) {
        WIN32_FIND_DATAW found {};
        auto* search = FindFirstFileW((folder + pattern).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            continue;
        do {
            std::filesystem::path const path(folder + found.cFileName);
            std::error_code ignored;
            // One still running (the installer that started this copy) stays
            // until a later start.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                std::filesystem::remove_all(path, ignored);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
}

std::vector<std::string> current_program_arguments()
{
    int count = 0;
    auto** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int i = 1; arguments && i < count; ++i)
        result.push_back(narrow(arguments[i]));
    if (arguments)
        LocalFree(arguments);
    return result;
}

}
