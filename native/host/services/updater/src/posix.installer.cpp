// The Linux stand-in for the Windows installer: a verified installer script is
// written to a private temporary file and started with the NSIS installer's
// arguments; it replaces the program and starts it again, as NSIS does with /R.
// A ZIP package is unpacked into a private temporary folder, and its first
// ".sh" file is the installer script.

#include <korvane/updater/archive.hpp>
#include <korvane/updater/installer.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// POSIX leaves the declaration of environ to the program. It stands outside the namespace to name
// the C library's variable, which hands this process's environment to the installer.
extern char** environ;

namespace korvane::updater {

namespace {

// Takes the code as an argument because posix_spawn returns its error instead of setting errno.
// Code 2 reads "...: No such file or directory (os error 2)".
std::string os_error(std::string const& what, int code)
{
    return what + ": " + std::strerror(code) + " (os error " + std::to_string(code) + ")";
}

class PosixLauncher final : public Launcher {
public:
    // Returns once the child is spawned, without waiting for it, so success says nothing about how
    // the installer itself ends.
    Result<void> start(std::string const& program, std::vector<std::string> const& arguments) override
    {
        std::vector<std::string> argv_text { program };
        argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
        // These pointers lead into argv_text, which must be complete before they are taken and
        // stay unchanged until the spawn: growing it could move the strings.
        std::vector<char*> argv;
        for (auto& argument : argv_text)
            argv.push_back(argument.data());
        // The argument array must end with a null pointer, which is how its length is found.
        argv.push_back(nullptr);

        // Its own session, so the installer outlives the program it replaces.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        pid_t child = 0;
        int const error = posix_spawn(&child, program.c_str(), nullptr, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        if (error != 0)
            return make_error(os_error("failed to start the installer " + program, error));
        return {};
    }
};

// Turns a package into a script on disk and starts it through the launcher. A plain script becomes
// a single temporary file, a ZIP a temporary folder; either is removed when a step fails and stays
// when the launch succeeds, since the running script still needs it.
class ScriptInstaller final : public Installer {
public:
    ScriptInstaller(std::shared_ptr<Launcher> launcher, std::vector<std::string> program_arguments, std::string temp_directory)
        : m_launcher(std::move(launcher))
        , m_program_arguments(std::move(program_arguments))
        , m_temp_directory(std::move(temp_directory))
    {
    }

    Result<void> install(std::span<std::uint8_t const> package) override
    {
        switch (package_kind(package)) {
        case PackageKind::Script:
            break;
        case PackageKind::Zip:
            return install_archive(package);
        case PackageKind::Nsis:
        case PackageKind::Msi:
        case PackageKind::Unknown:
            // Windows installers cannot run here.
            return make_error(std::string(invalid_binary_text));
        }

        auto const directory = temp_directory();
        // mkstemp replaces the six X characters in place and creates the file for its owner alone,
        // so no other process can have prepared a file of that name.
        std::string path = directory + "/korvane-update-XXXXXX";
        int const fd = mkstemp(path.data());
        if (fd < 0)
            return make_error(os_error("failed to create the installer file in " + directory, errno));
        bool written = true;
        // write may take only part of the data: for 10 bytes, a first call that takes 6 leaves the
        // offset at 6 and the next one asks for the remaining 4.
        for (std::size_t offset = 0; offset < package.size() && written;) {
            auto const count = ::write(fd, package.data() + offset, package.size() - offset);
            // A signal interrupted the call before it wrote; the same range is tried again.
            if (count < 0 && errno == EINTR)
                continue;
            // A count of 0 is a failure as well, since repeating it could loop without end.
            written = count > 0;
            if (written)
                offset += static_cast<std::size_t>(count);
        }
        int const write_error = errno;
        // mkstemp gives no execute permission, without which the script could not be started.
        bool const executable = fchmod(fd, S_IRWXU) == 0;
        // The file must be closed before the launch: Linux refuses to execute a file that is still
        // open for writing.
        int const close_result = ::close(fd);
        if (!written || !executable || close_result != 0) {
            ::unlink(path.c_str());
            return make_error(os_error("failed to write the installer " + path, write_error ? write_error : EIO));
        }
        if (auto started = m_launcher->start(path, nsis_arguments(m_program_arguments)); !started) {
            ::unlink(path.c_str());
            return started;
        }
        return {};
    }

private:
    std::string temp_directory() const
    {
        // The directory given to the constructor wins, then a TMPDIR that is set and not empty,
        // then /tmp.
        if (!m_temp_directory.empty())
            return m_temp_directory;
        auto const* tmp = std::getenv("TMPDIR");
        return tmp && *tmp ? tmp : "/tmp";
    }

    Result<void> install_archive(std::span<std::uint8_t const> package)
    {
        std::string folder = temp_directory() + "/korvane-update-XXXXXX";
        // mkdtemp fills in the name in place and makes a new folder that only its owner can enter.
        if (!::mkdtemp(folder.data()))
            return make_error(std::string("failed to create temporary directory"));
        // Errors after this point go through here, so a failed install leaves no unpacked files
        // behind. A failed removal is ignored in favour of the error that led to it.
        auto fail = [&folder](std::string text) -> Result<void> {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
            return make_error(std::move(text));
        };
        auto files = unpack_zip(package, folder);
        if (!files)
            return fail(files.error());
        auto installer = first_with_extension(*files, { "sh" });
        if (!installer)
            return fail(std::string(binary_not_in_archive_text));
        auto const path = folder + "/" + *installer;
        // O_NOFOLLOW refuses a symbolic link in place of the script, and O_CLOEXEC keeps the
        // descriptor out of other programs.
        int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        char head[2] = {};
        // The extension alone is not enough: the file must start with "#!". A file shorter than
        // two bytes fails here too.
        bool const script = fd >= 0 && ::read(fd, head, 2) == 2 && head[0] == '#' && head[1] == '!';
        // Works on the open descriptor, so the file that was checked is the one made executable.
        bool const executable = fd >= 0 && fchmod(fd, S_IRWXU) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!script)
            return fail(std::string(invalid_binary_text));
        if (!executable)
            return fail(os_error("failed to make the installer " + path + " executable", errno));
        // The whole folder stays after a successful launch, so the script can still reach the
        // files unpacked beside it.
        if (auto started = m_launcher->start(path, nsis_arguments(m_program_arguments)); !started)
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
    return std::make_unique<ScriptInstaller>(std::move(launcher), std::move(program_arguments), std::move(temp_directory));
}

std::shared_ptr<Launcher> platform_launcher() { return std::make_shared<PosixLauncher>(); }

// The Linux stand-in leaves its script to the system's clearing of the
// temporary folder.
void remove_leftover_packages(std::string const&) {}

// Reads the arguments from /proc/self/cmdline, where each ends with a NUL, and leaves out the
// program's name: "app\0--x\0" gives "--x". If the file cannot be opened the list is empty.
std::vector<std::string> current_program_arguments()
{
    std::string text;
    if (int const fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC); fd >= 0) {
        char buffer[4096];
        for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(count));
        ::close(fd);
    }
    std::vector<std::string> arguments;
    for (std::size_t start = 0; start < text.size();) {
        auto end = text.find('\0', start);
        // Text without a NUL at the end still yields its last argument. Two NULs in a row yield an
        // empty argument, which is kept so the others hold their places.
        if (end == std::string::npos)
            end = text.size();
        arguments.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    // erase needs an existing element, so an empty list must be left alone.
    if (!arguments.empty())
        arguments.erase(arguments.begin());
    return arguments;
}

}
