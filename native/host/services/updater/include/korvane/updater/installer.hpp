#pragma once

// Starting a downloaded, verified package. The Windows build starts the NSIS
// installer (or msiexec for an MSI package) through the shell; the Linux build
// has a stand-in of its own: the package is an executable installer script
// ("#!" on its first line), written to a private temporary file and started
// with the same arguments the NSIS installer gets. Either way, once the
// installer has started the program ends with exit code 0 and the installer
// starts it again.

#include <korvane/result.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::updater {

enum class PackageKind { Zip, Nsis, Msi, Script, Unknown };

// Told by content, never by name: "PK\3\4" ZIP, "MZ" NSIS, the OLE
// compound-file signature MSI, "#!" an installer script.
PackageKind package_kind(std::span<std::uint8_t const> bytes);

inline constexpr std::string_view invalid_binary_text = "invalid updater binary format";
inline constexpr std::string_view binary_not_in_archive_text = "binary for the current target not found in the archive";

// "/P" "/UPDATE" "/R" "/ARGS" then the program's own arguments.
std::vector<std::string> nsis_arguments(std::vector<std::string> const& program_arguments);

// The msiexec command line of the passive mode (the package path in quotes).
struct MsiCommand {
    std::string program;
    std::vector<std::string> arguments;
};
MsiCommand msi_command(std::optional<std::string> const& system_root, std::string const& package_path,
    std::vector<std::string> const& program_arguments);

// Joins arguments with single spaces, as the Windows shell receives them.
std::string join_arguments(std::vector<std::string> const& arguments);

// Starts a program and does not wait for it.
class Launcher {
public:
    virtual ~Launcher() = default;
    virtual Result<void> start(std::string const& program, std::vector<std::string> const& arguments) = 0;
};

// Installs a verified package: on success the installer is running and the
// program must end.
class Installer {
public:
    virtual ~Installer() = default;
    virtual Result<void> install(std::span<std::uint8_t const> package) = 0;
};

// The installer of this build, with the program's own arguments (without
// the program path). `temp_directory` empty: the system's.
std::unique_ptr<Installer> make_installer(std::shared_ptr<Launcher> launcher, std::vector<std::string> program_arguments,
    std::string temp_directory = {});

// The launcher of this platform.
std::shared_ptr<Launcher> platform_launcher();

// Removes what earlier installer steps left in the temporary folder
// (`temp_directory` empty: the system's) once nothing uses it any more: the
// installer file that started this copy cannot be removed while it runs.
// Windows builds; elsewhere it does nothing. Thread: any (disk work).
void remove_leftover_packages(std::string const& temp_directory = {});

// This process's arguments, without the program path.
std::vector<std::string> current_program_arguments();

}
