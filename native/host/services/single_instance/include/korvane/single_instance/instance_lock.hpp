#pragma once

// The platform's side of single-instance: a lock that one copy per log-on
// session holds, and a channel over which later copies reach that copy.
// On Windows these are the named mutex and the hidden message window; on
// Linux a lock file and a Unix-domain socket in the user's runtime folder.

#include <korvane/result.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvane::single_instance {

// What acquire() found.
enum class LockRole {
    Running,     // this copy now holds the lock and listens for hand-overs
    NewCopy,     // another copy holds the lock and its channel was reached
    Independent, // the lock is held but nobody listens: run without hand-overs
};

struct LockMessage {
    std::uint64_t tag { 0 };
    std::vector<std::uint8_t> data;
};

// Thread: UI. Called for each message that reaches the running copy; the
// sender waits until it returns.
using MessageHandler = std::function<void(LockMessage const&)>;

class InstanceLock {
public:
    virtual ~InstanceLock() = default;

    // Settles this copy's role. As Running, `on_message` is called on the UI
    // thread for each message received until release(). Thread: UI.
    virtual LockRole acquire(MessageHandler on_message) = 0;
    // As NewCopy: sends one message to the running copy and waits until it has
    // been handled. Thread: UI.
    virtual Result<void> send(LockMessage const& message) = 0;
    // Releases what acquire() took; safe to call more than once. Thread: UI.
    virtual void release() = 0;
};

// This build's lock for the application `identifier`.
std::unique_ptr<InstanceLock> make_instance_lock(std::string const& identifier);

// This process's working directory as UTF-8 (empty when it cannot be read or is
// not valid UTF-8), and its command-line arguments, program path first.
std::string current_working_directory();
std::vector<std::string> command_line_arguments();

}
