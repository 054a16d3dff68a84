// Starting Ghostscript (or any converter program) on POSIX systems: an
// argument vector through posix_spawnp, never a shell, three pipes, and one
// poll loop that feeds the input while it drains both outputs.

#include <korvane/printers/ghostscript.hpp>

#include <array>
#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvane::printers {

namespace {

PrintersError os_error(int error_number)
{
    return printers_error_from_display(std::error_code(error_number, std::system_category()),
        PrinterFailureKind::ConverterFailure);
}

// A file descriptor that closes itself.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            close();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;
    ~Descriptor() { close(); }

    int get() const { return m_fd; }
    bool is_open() const { return m_fd >= 0; }
    void close()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd { -1 };
};

// One pipe whose both ends are close-on-exec (so a child started on another
// thread never inherits them) and above the standard descriptors: a host
// started without stdin would otherwise hand out 0, which the dup2 onto the
// child's standard streams would clobber.
struct Pipe {
    Descriptor read_end;
    Descriptor write_end;
};

Result<Descriptor, PrintersError> above_standard_streams(int fd)
{
    if (fd > STDERR_FILENO)
        return Descriptor { fd };
    int const moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    int const error_number = errno;
    ::close(fd);
    if (moved < 0)
        return Error { os_error(error_number) };
    return Descriptor { moved };
}

Result<Pipe, PrintersError> make_pipe()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return Error { os_error(errno) };
    auto read_end = above_standard_streams(fds[0]);
    if (!read_end) {
        ::close(fds[1]);
        return Error { std::move(read_end).error() };
    }
    auto write_end = above_standard_streams(fds[1]);
    if (!write_end)
        return Error { std::move(write_end).error() };
    return Pipe { std::move(read_end).value(), std::move(write_end).value() };
}

void set_non_blocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Blocks SIGPIPE on this thread while it writes to the child, so a child that
// quits early turns the write into EPIPE instead of ending the host. A
// SIGPIPE raised meanwhile is taken off the thread before the mask goes back.
class SigpipeGuard {
public:
    SigpipeGuard()
    {
        sigemptyset(&m_pipe_only);
        sigaddset(&m_pipe_only, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        m_was_pending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe_only, &m_previous);
    }
    SigpipeGuard(SigpipeGuard const&) = delete;
    SigpipeGuard& operator=(SigpipeGuard const&) = delete;
    ~SigpipeGuard()
    {
        if (!m_was_pending) {
            sigset_t pending;
            sigemptyset(&pending);
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                timespec const no_wait {};
                while (sigtimedwait(&m_pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) { }
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }

private:
    sigset_t m_pipe_only;
    sigset_t m_previous;
    bool m_was_pending { false };
};

// The file actions of one spawn, destroyed on every path.
class FileActions {
public:
    FileActions() { m_ok = posix_spawn_file_actions_init(&m_actions) == 0; }
    FileActions(FileActions const&) = delete;
    FileActions& operator=(FileActions const&) = delete;
    ~FileActions()
    {
        if (m_ok)
            posix_spawn_file_actions_destroy(&m_actions);
    }
    bool ok() const { return m_ok; }
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
    bool m_ok { false };
};

Result<int, PrintersError> wait_for_exit(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return Error { os_error(errno) };
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child ended by a signal has no exit code of its own; read it the way
    // shells do, so it can never pass for success.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 128;
}

class PosixProcessRunner final : public ChildProcessRunner {
private:
    Result<ChildOutcome, PrintersError> run_impl(std::string const& program, std::vector<std::string> const& arguments,
        std::span<const std::uint8_t> input) override
    {
        auto input_pipe = make_pipe();
        if (!input_pipe)
            return Error { std::move(input_pipe).error() };
        auto output_pipe = make_pipe();
        if (!output_pipe)
            return Error { std::move(output_pipe).error() };
        auto error_pipe = make_pipe();
        if (!error_pipe)
            return Error { std::move(error_pipe).error() };

        FileActions actions;
        if (!actions.ok())
            return Error { os_error(ENOMEM) };
        // dup2 clears close-on-exec on the copies; the originals vanish at exec.
        for (auto [from, to] : { std::pair { input_pipe->read_end.get(), STDIN_FILENO },
                 std::pair { output_pipe->write_end.get(), STDOUT_FILENO }, std::pair { error_pipe->write_end.get(), STDERR_FILENO } }) {
            if (int const added = posix_spawn_file_actions_adddup2(actions.get(), from, to); added != 0)
                return Error { os_error(added) };
        }

        std::vector<char*> argv;
        argv.reserve(arguments.size() + 2);
        argv.push_back(const_cast<char*>(program.c_str()));
        for (auto const& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);

        // A bare name goes through PATH; a name with a slash is used as is.
        pid_t pid = 0;
        int const spawned = posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
        if (spawned != 0) {
            if (spawned == ENOENT)
                return Error { printers_error_from_display(std::string(program_not_found_message), PrinterFailureKind::ConverterFailure) };
            return Error { os_error(spawned) };
        }

        // The child holds its own copies now; ours would keep the pipes open.
        input_pipe->read_end.close();
        output_pipe->write_end.close();
        error_pipe->write_end.close();

        Descriptor to_child = std::move(input_pipe->write_end);
        Descriptor from_output = std::move(output_pipe->read_end);
        Descriptor from_error = std::move(error_pipe->read_end);
        set_non_blocking(to_child.get());
        set_non_blocking(from_output.get());
        set_non_blocking(from_error.get());

        ChildOutcome outcome;
        std::size_t written = 0;
        // An empty document is never written: its input closes at once.
        if (input.empty())
            to_child.close();

        std::optional<PrintersError> failure;
        {
            SigpipeGuard const sigpipe_guard;
            std::array<std::uint8_t, 65536> buffer {};
            while (from_output.is_open() || from_error.is_open() || to_child.is_open()) {
                // Slots: 0 the child's input, 1 its output, 2 its error stream;
                // a closed one is left out of the poll with a negative fd.
                std::array<pollfd, 3> watched {
                    pollfd { to_child.get(), POLLOUT, 0 },
                    pollfd { from_output.get(), POLLIN, 0 },
                    pollfd { from_error.get(), POLLIN, 0 },
                };
                if (poll(watched.data(), watched.size(), -1) < 0) {
                    if (errno == EINTR)
                        continue;
                    failure = os_error(errno);
                    break;
                }

                if (to_child.is_open() && watched[0].revents != 0) {
                    auto const rest = input.subspan(written);
                    long const result = static_cast<long>(::write(to_child.get(), rest.data(), rest.size()));
                    int const error_number = errno;
                    switch (classify_input_write(result, error_number)) {
                    case InputWrite::Progress:
                        written += static_cast<std::size_t>(result);
                        if (written == input.size())
                            to_child.close();
                        break;
                    case InputWrite::Interrupted:
                    case InputWrite::Full:
                        break;
                    case InputWrite::TookNothing:
                        failure = printers_error_from_display(std::string(short_write_message), PrinterFailureKind::ConverterFailure);
                        break;
                    case InputWrite::Failed:
                        failure = os_error(error_number);
                        break;
                    }
                    if (failure)
                        break;
                }

                // How a failed read is reported is ours to choose: it ends the
                // conversion like a failed write, with the system's text.
                auto drain = [&](Descriptor& fd, short revents, std::vector<std::uint8_t>& into) {
                    if (!fd.is_open() || revents == 0)
                        return;
                    ssize_t const got = ::read(fd.get(), buffer.data(), buffer.size());
                    if (got > 0)
                        into.insert(into.end(), buffer.begin(), buffer.begin() + got);
                    else if (got == 0)
                        fd.close();
                    else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK && !failure)
                        failure = os_error(errno);
                };
                drain(from_output, watched[1].revents, outcome.standard_output);
                drain(from_error, watched[2].revents, outcome.standard_error);
                if (failure)
                    break;
            }
        }

        if (failure) {
            // The child is neither waited for nor stopped: all our ends close
            // now, and a thread of its own collects the child whenever it ends
            // so it does not linger as a zombie.
            to_child.close();
            from_output.close();
            from_error.close();
            std::thread([pid] {
                int status = 0;
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
            }).detach();
            return Error { std::move(*failure) };
        }

        auto exit_code = wait_for_exit(pid);
        if (!exit_code)
            return Error { std::move(exit_code).error() };
        outcome.exit_code = *exit_code;
        return outcome;
    }
};

}

ChildProcessRunner& system_process_runner()
{
    static PosixProcessRunner runner;
    return runner;
}

}
