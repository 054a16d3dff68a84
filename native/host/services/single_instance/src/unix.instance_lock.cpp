// The instance lock on Linux. The running copy holds an exclusive flock on a
// lock file (the mutex of the Windows form: the kernel drops it when the
// process dies, so a crashed copy never blocks the next start) and listens on
// a Unix-domain socket beside it (the message window). Both live in the
// user's runtime folder, which only the user can enter; the listener checks
// each peer's credentials as well, and so does the sender.
//
// Wire form of one message: the tag as 8 bytes and the length as 4 bytes,
// both little-endian, then the data. The running copy answers one byte once
// the handler has run on its UI thread, so the sender waits like SendMessageW.

#include <korvane/shell/ui_dispatch.hpp>
#include <korvane/single_instance/handover.hpp>
#include <korvane/single_instance/instance_lock.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace korvane::single_instance {

namespace {

// A hand-over carries a path and a command line; anything bigger is not one.
constexpr std::uint32_t max_message_size = 4u * 1024u * 1024u;

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    FileDescriptor(FileDescriptor const&) = delete;
    FileDescriptor& operator=(FileDescriptor const&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd { -1 };
};

bool write_all(int fd, void const* data, std::size_t size)
{
    auto const* bytes = static_cast<std::uint8_t const*>(data);
    while (size > 0) {
        auto const written = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool read_all(int fd, void* data, std::size_t size)
{
    auto* bytes = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        auto const got = ::recv(fd, bytes, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool peer_is_this_user(int fd)
{
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

// The user's runtime folder: $XDG_RUNTIME_DIR, else a folder of our own under
// /tmp. Either must be a real folder owned by this user that nobody else can
// enter; otherwise another user could stand in for the running copy.
std::string runtime_folder(std::string const& identifier)
{
    std::string folder;
    if (auto const* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        folder = runtime;
    else {
        folder = "/tmp/" + identifier + "-" + std::to_string(::geteuid());
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return {};
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()
        || (info.st_mode & 077) != 0)
        return {};
    return folder;
}

class UnixInstanceLock final : public InstanceLock {
public:
    UnixInstanceLock(std::string lock_path, std::string socket_path)
        : m_lock_path(std::move(lock_path))
        , m_socket_path(std::move(socket_path))
    {
    }
    UnixInstanceLock(UnixInstanceLock const&) = delete;
    UnixInstanceLock& operator=(UnixInstanceLock const&) = delete;
    ~UnixInstanceLock() override { release(); }

    LockRole acquire(MessageHandler on_message) override
    {
        m_lock = FileDescriptor(::open(m_lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (m_lock.valid() && ::flock(m_lock.get(), LOCK_EX | LOCK_NB) != 0) {
            auto const held = errno == EWOULDBLOCK;
            m_lock.reset();
            if (held)
                return connect_to_running_copy() ? LockRole::NewCopy : LockRole::Independent;
        }
        // We hold the lock, or it could not be taken at all; in the latter case
        // we run as the running copy without it, like a failed CreateMutexW.
        listen(std::move(on_message), m_lock.valid());
        return LockRole::Running;
    }

    Result<void> send(LockMessage const& message) override
    {
        if (!m_client.valid())
            return make_error("not connected to the running copy");
        if (message.data.size() > max_message_size)
            return make_error("the hand-over is too large");
        std::uint8_t header[12];
        for (int i = 0; i < 8; ++i)
            header[i] = static_cast<std::uint8_t>(message.tag >> (8 * i));
        auto const size = static_cast<std::uint32_t>(message.data.size());
        for (int i = 0; i < 4; ++i)
            header[8 + i] = static_cast<std::uint8_t>(size >> (8 * i));
        if (!write_all(m_client.get(), header, sizeof(header))
            || !write_all(m_client.get(), message.data.data(), message.data.size()))
            return make_error(std::string("cannot send to the running copy: ") + std::strerror(errno));
        std::uint8_t answer = 0;
        if (!read_all(m_client.get(), &answer, 1))
            return make_error("the running copy did not answer");
        return {};
    }

    void release() override
    {
        if (m_listener.joinable()) {
            m_stopping = true;
            std::uint8_t const wake = 1;
            (void)!::write(m_wake_write.get(), &wake, 1);
            m_listener.join();
        }
        if (m_listening.valid()) {
            m_listening.reset();
            // Only the holder of the lock may remove the socket: without the
            // lock it may belong to another copy.
            if (m_lock.valid())
                ::unlink(m_socket_path.c_str());
        }
        m_wake_read.reset();
        m_wake_write.reset();
        m_client.reset();
        m_lock.reset(); // closing the file drops the flock
    }

private:
    bool connect_to_running_copy()
    {
        FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd.valid())
            return false;
        auto address = socket_address();
        if (::connect(fd.get(), reinterpret_cast<sockaddr const*>(&address), sizeof(address)) != 0)
            return false;
        if (!peer_is_this_user(fd.get()))
            return false;
        m_client = std::move(fd);
        return true;
    }

    sockaddr_un socket_address() const
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, m_socket_path.c_str(), m_socket_path.size() + 1);
        return address;
    }

    void listen(MessageHandler on_message, bool holds_lock)
    {
        FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd.valid())
            return;
        // A socket left by a copy that died is stale: nobody holds the lock,
        // so nobody listens on it.
        if (holds_lock)
            ::unlink(m_socket_path.c_str());
        auto address = socket_address();
        auto const old_mask = ::umask(077);
        auto const bound = ::bind(fd.get(), reinterpret_cast<sockaddr const*>(&address), sizeof(address)) == 0;
        ::umask(old_mask);
        if (!bound || ::listen(fd.get(), 8) != 0)
            return;
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
            return;
        m_wake_read = FileDescriptor(pipe_fds[0]);
        m_wake_write = FileDescriptor(pipe_fds[1]);
        m_listening = std::move(fd);
        m_handler = std::move(on_message);
        m_stopping = false;
        m_listener = std::thread([this] { listen_loop(); });
    }

    void listen_loop()
    {
        for (;;) {
            pollfd fds[2] = { { m_listening.get(), POLLIN, 0 }, { m_wake_read.get(), POLLIN, 0 } };
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents != 0 || m_stopping)
                return;
            FileDescriptor client(::accept4(m_listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client.valid())
                serve(client.get());
        }
    }

    // One hand-over from one peer: read it, let the UI thread handle it, answer.
    void serve(int fd)
    {
        if (!peer_is_this_user(fd))
            return;
        // A peer that connects and then says nothing must not hold up the next.
        timeval timeout { 5, 0 };
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        std::uint8_t header[12];
        if (!read_all(fd, header, sizeof(header)))
            return;
        auto message = std::make_shared<LockMessage>();
        for (int i = 0; i < 8; ++i)
            message->tag |= std::uint64_t { header[i] } << (8 * i);
        std::uint32_t size = 0;
        for (int i = 0; i < 4; ++i)
            size |= std::uint32_t { header[8 + i] } << (8 * i);
        if (size > max_message_size)
            return;
        message->data.resize(size);
        if (!read_all(fd, message->data.data(), size))
            return;

        auto done = std::make_shared<std::promise<void>>();
        auto handled = done->get_future();
        shell::ui_dispatch([handler = m_handler, message, done] {
            try {
                if (handler)
                    handler(*message);
            } catch (...) {
                // The callback's failures are dropped, as the sender cannot use them.
            }
            done->set_value();
        });
        // The UI thread may be busy (a print job); wait for it like
        // SendMessageW would, but give up when this copy is shutting down.
        while (handled.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
            if (m_stopping)
                return;
        std::uint8_t const answer = 1;
        (void)write_all(fd, &answer, 1);
    }

    std::string m_lock_path;
    std::string m_socket_path;
    FileDescriptor m_lock;
    FileDescriptor m_client;
    FileDescriptor m_listening;
    FileDescriptor m_wake_read;
    FileDescriptor m_wake_write;
    MessageHandler m_handler;
    std::atomic<bool> m_stopping { false };
    std::thread m_listener;
};

}

std::unique_ptr<InstanceLock> make_instance_lock(std::string const& identifier)
{
    auto folder = runtime_folder(identifier);
    if (folder.empty())
        return nullptr;
    auto const names = instance_names(identifier);
    auto socket_path = folder + "/" + names.mutex + ".sock";
    if (socket_path.size() >= sizeof(sockaddr_un::sun_path))
        return nullptr;
    return std::make_unique<UnixInstanceLock>(folder + "/" + names.mutex + ".lock", std::move(socket_path));
}

std::string current_working_directory()
{
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) {
            buffer.resize(std::strlen(buffer.c_str()));
            return is_valid_utf8(buffer) ? buffer : std::string();
        }
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<std::string> command_line_arguments()
{
    std::string all;
    FileDescriptor file(::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
    char chunk[4096];
    for (;;) {
        auto const got = file.valid() ? ::read(file.get(), chunk, sizeof(chunk)) : -1;
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        all.append(chunk, static_cast<std::size_t>(got));
    }
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < all.size()) {
        auto end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

}
