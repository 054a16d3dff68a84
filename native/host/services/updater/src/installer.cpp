/*
 * Tells a package's kind from its leading bytes and builds the arguments for starting its
 * installer. Nothing here touches the disk or starts a process. The NSIS list keeps the program's
 * arguments as separate elements, while the MSI command folds them into one quoted property
 * through join_arguments.
 */
#include <korvane/updater/installer.hpp>

#include <algorithm>
#include <array>

namespace korvane::updater {

namespace {

bool starts_with(std::span<std::uint8_t const> bytes, std::span<std::uint8_t const> prefix)
{
    // The size test comes first: input shorter than the prefix, even empty, is no match and is not
    // read past its end.
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}

PackageKind package_kind(std::span<std::uint8_t const> bytes)
{
    static constexpr std::array<std::uint8_t, 4> zip { 'P', 'K', 3, 4 };
    static constexpr std::array<std::uint8_t, 2> nsis { 'M', 'Z' };
    static constexpr std::array<std::uint8_t, 8> msi { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1 };
    static constexpr std::array<std::uint8_t, 2> script { '#', '!' };
    if (starts_with(bytes, zip))
        return PackageKind::Zip;
    if (starts_with(bytes, nsis))
        return PackageKind::Nsis;
    if (starts_with(bytes, msi))
        return PackageKind::Msi;
    if (starts_with(bytes, script))
        return PackageKind::Script;
    return PackageKind::Unknown;
}

std::vector<std::string> nsis_arguments(std::vector<std::string> const& program_arguments)
{
    std::vector<std::string> arguments { "/P", "/UPDATE", "/R", "/ARGS" };
    // These must stay behind "/ARGS": one argument "--x" makes a list of five, ending in "/ARGS",
    // "--x".
    arguments.insert(arguments.end(), program_arguments.begin(), program_arguments.end());
    return arguments;
}

MsiCommand msi_command(std::optional<std::string> const& system_root, std::string const& package_path,
    std::vector<std::string> const& program_arguments)
{
    MsiCommand command;
    command.program = system_root ? *system_root + "\\System32\\msiexec.exe" : std::string("msiexec.exe");
    // The shell passes the arguments on as one line: the package path is
    // quoted, since a temporary folder under a user name with a space is common.
    command.arguments = { "/i", "\"" + package_path + "\"", "/passive", "/promptrestart", "AUTOLAUNCHAPP=True",
        "LAUNCHAPPARGS=\"" + join_arguments(program_arguments) + "\"" };
    return command;
}

std::string join_arguments(std::vector<std::string> const& arguments)
{
    std::string line;
    for (auto const& argument : arguments) {
        // Tests the text so far, not the position: "a", "b" gives "a b", but an empty first
        // argument leaves no leading space.
        if (!line.empty())
            line += ' ';
        line += argument;
    }
    return line;
}

}
