// Two real copies meeting over the real lock in a private runtime folder.

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A child process and the read end of its standard output. Once wait has reaped the child, pid is
// -1 and output is closed; do not call signal after that, because kill with -1 addresses every
// process the user may signal.
struct Copy {
    pid_t pid { -1 };
    int output { -1 };

    std::string read_line() const
    {
        std::string line;
        char c = 0;
        // One byte at a time, so nothing after the line break is taken from the pipe. This blocks
        // until the copy prints; if it ends first, the pipe closes and the text so far is
        // returned, which may be empty.
        while (::read(output, &c, 1) == 1 && c != '\n')
            line.push_back(c);
        return line;
    }

    // The exit code, or -1 when the copy had not ended within `limit`. The default only
    // keeps a copy that never ends from holding the test: it returns as soon as the copy
    // ends, and leaves room for a busy machine.
    int wait(std::chrono::seconds limit = std::chrono::seconds(60))
    {
        auto const deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            auto const done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                pid = -1;
                ::close(output);
                // A copy ended by a signal gives 128 plus its number, so SIGKILL (9) gives 137 and
                // cannot pass for a normal end.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // pid is kept here, so TearDown still finds the copy and kills it.
        return -1;
    }

    void signal(int number) const { ::kill(pid, number); }
};

class SingleInstanceProcesses : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "korvane-si-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
        // Keep these names short: under /tmp the socket path comes to 55 characters, and
        // make_instance_lock returns null when it does not fit into sun_path.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_runtime = m_root / "runtime";
        m_work = m_root / "work";
        fs::create_directory(m_runtime);
        // The lock refuses a runtime folder with any group or other permission bits, and the usual
        // umask would leave some set.
        fs::permissions(m_runtime, fs::perms::owner_all);
        fs::create_directory(m_work);
        m_log = m_root / "handovers.log";
    }

    void TearDown() override
    {
        // Copies left over by a failed test are ended before their folder is removed.
        for (auto& copy : m_copies)
            if (copy.pid > 0) {
                copy.signal(SIGKILL);
                (void)copy.wait();
            }
        fs::remove_all(m_root);
    }

    Copy& start(std::vector<std::string> arguments = {})
    {
        int pipe_fds[2];
        EXPECT_EQ(::pipe(pipe_fds), 0);
        auto const pid = ::fork();
        if (pid == 0) {
            ::dup2(pipe_fds[1], STDOUT_FILENO);
            ::close(pipe_fds[0]);
            ::close(pipe_fds[1]);
            ::setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
            // The probe hands over its current directory, so this folder is what the log must
            // show. The codes 126 and 127 tell a failed chdir from a failed execv, and _exit keeps
            // the forked child from running the test program's own exit handlers.
            if (::chdir(m_work.c_str()) != 0)
                ::_exit(126);
            std::vector<std::string> all { KORVANE_SINGLE_INSTANCE_PROBE, m_log.string() };
            all.insert(all.end(), arguments.begin(), arguments.end());
            // These pointers lead into the strings of `all`, which must not change from here until
            // execv.
            std::vector<char*> argv;
            for (auto& argument : all)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(pipe_fds[1]);
        m_copies.push_back(Copy { pid, pipe_fds[0] });
        return m_copies.back();
    }

    std::string log_text() const
    {
        std::ifstream file(m_log);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    fs::path m_root;
    fs::path m_runtime;
    fs::path m_work;
    fs::path m_log;
    // A deque, because push_back leaves references to its elements valid: tests keep the Copy&
    // from one start across later ones.
    std::deque<Copy> m_copies;
};

TEST_F(SingleInstanceProcesses, ASecondCopyHandsOverItsDirectoryAndArgumentsAndEndsWithZero)
{
    auto& first = start();
    // The probe prints its role only after acquire has returned, so the socket is listening before
    // the second copy starts.
    ASSERT_EQ(first.read_line(), "running");

    auto& second = start({ "--kiosk", "a|b" });
    EXPECT_EQ(second.read_line(), "new");
    EXPECT_EQ(second.wait(), 0);
    // The second copy only ends once the first has handled the message.
    EXPECT_EQ(log_text(), m_work.string() + "\n" KORVANE_SINGLE_INSTANCE_PROBE "\n" + m_log.string() + "\n--kiosk\na\nb\n--\n");

    // Any number of hand-overs, one at a time.
    auto& third = start();
    EXPECT_EQ(third.read_line(), "new");
    EXPECT_EQ(third.wait(), 0);
    // The separator directly before the folder shows that this record was appended after an
    // earlier one.
    EXPECT_NE(log_text().find("--\n" + m_work.string() + "\n"), std::string::npos);

    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(), 0);
    EXPECT_FALSE(fs::exists(m_runtime / "com.korvane.pos-sim.sock"));

    // After a normal exit the next start is the running copy again.
    auto& next = start();
    EXPECT_EQ(next.read_line(), "running");
    next.signal(SIGTERM);
    EXPECT_EQ(next.wait(), 0);
}

TEST_F(SingleInstanceProcesses, TheSocketOfACopyThatDiedIsTakenOver)
{
    auto& first = start();
    ASSERT_EQ(first.read_line(), "running");
    first.signal(SIGKILL);
    (void)first.wait();
    // A killed copy never reaches release, so its socket file stays behind while the kernel drops
    // the flock. The next copy must remove that file before it can bind.
    ASSERT_TRUE(fs::exists(m_runtime / "com.korvane.pos-sim.sock"));

    auto& second = start();
    EXPECT_EQ(second.read_line(), "running");
    auto& third = start({ "--x" });
    // The role "new" shows that the second copy really listens on a fresh socket at the old path.
    EXPECT_EQ(third.read_line(), "new");
    EXPECT_EQ(third.wait(), 0);
    EXPECT_NE(log_text().find("--x\n--\n"), std::string::npos);
    second.signal(SIGTERM);
    EXPECT_EQ(second.wait(), 0);
}

TEST_F(SingleInstanceProcesses, ARuntimeFolderOthersCanEnterIsNotUsed)
{
    // This turns mode 0700 into 0711. Masked with 077 that leaves 011, so runtime_folder returns
    // an empty text, make_instance_lock returns null, and the probe ends with 3.
    fs::permissions(m_runtime, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    auto& first = start();
    EXPECT_EQ(first.read_line(), "no-lock");
    EXPECT_EQ(first.wait(), 3);
    EXPECT_FALSE(fs::exists(m_runtime / "com.korvane.pos-sim.sock"));
}

}
