// Two real copies meeting over the real lock on Windows: the named mutex and the
// hidden message window, with the running copy pumping its messages.

#include <korvane/win32_text.hpp>
#include <gtest/gtest.h>

#include <korvane/testing/temporary_folder.hpp>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using korvane::win32::narrow;
using korvane::win32::widen;

namespace fs = std::filesystem;

// One argument in the quoting CommandLineToArgvW reads back.
std::wstring quoted(std::wstring const& argument)
{
    // Backslashes are counted and held back until the next character shows what they mean, since
    // they are special only in front of a quote.
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n + 1, the last one escaping the quote: a\"b has
        // one and is written as a\\\"b. Before other characters they stay as they are, so C:\x
        // keeps its one.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// Holds raw handles and has no destructor, so they stay open until close() runs. Work on the
// element in m_copies by reference; closing a duplicate would leave stale handles in the original.
struct Copy {
    HANDLE process { nullptr };
    HANDLE output { nullptr };

    // Blocks without a time limit until a newline arrives or the pipe ends, in which case it
    // returns what came so far. Reading single bytes leaves later lines in the pipe for the next
    // call.
    std::string read_line() const
    {
        std::string line;
        char c = 0;
        DWORD read = 0;
        while (ReadFile(output, &c, 1, &read, nullptr) && read == 1 && c != '\n')
            if (c != '\r')
                line.push_back(c);
        return line;
    }

    // The exit code, or -1 when the copy had not ended within `limit`.
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        // A time-out returns before close(), so the process handle stays set and TearDown can
        // still end the copy.
        if (WaitForSingleObject(process, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        close();
        return static_cast<int>(code);
    }

    // Clears both handles, which makes a second call harmless and marks the copy as finished for
    // TearDown. wait() ends here too, so output has to be read before waiting.
    void close()
    {
        if (process)
            CloseHandle(process);
        if (output)
            CloseHandle(output);
        process = output = nullptr;
    }
};

class SingleInstanceProcesses : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = korvane::testing::make_temporary_folder("korvane-si");
        m_work = m_root / "work";
        fs::create_directory(m_work);
        m_log = m_root / "handovers.log";
    }

    // Copies left over from a test that stopped early are ended first, because Windows does not
    // remove a folder that is a live process's current directory, as m_work is for each of them.
    void TearDown() override
    {
        for (auto& copy : m_copies)
            if (copy.process) {
                TerminateProcess(copy.process, 1);
                (void)copy.wait();
            }
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    Copy& start(std::vector<std::string> const& arguments = {})
    {
        SECURITY_ATTRIBUTES inherit { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        EXPECT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
        // The pipe was created with both ends inheritable; the read end is taken out again so that
        // started copies get just the write end.
        SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

        std::wstring command = quoted(widen(KORVANE_SINGLE_INSTANCE_PROBE)) + L" " + quoted(m_log.wstring());
        for (auto const& argument : arguments)
            command += L" " + quoted(widen(argument));
        STARTUPINFOW startup {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = write_end;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION started {};
        // CreateProcessW may write into the command line, hence the mutable buffer. With no
        // application name given, the first quoted part names the program.
        EXPECT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
            m_work.wstring().c_str(), &startup, &started));
        // With this end left open here, read_line would never see the end of the pipe after the
        // copy exits.
        CloseHandle(write_end);
        if (started.hThread)
            CloseHandle(started.hThread);
        m_copies.push_back(Copy { started.hProcess, read_end });
        return m_copies.back();
    }

    // Asks for a normal exit through a file beside the log, unlike TerminateProcess. The file
    // stays until it is removed, so a test must delete it before it starts another copy that
    // should keep running.
    void stop_running_copy() const { std::ofstream(fs::path(m_log.wstring() + L".stop")) << "stop"; }

    std::string log_text() const
    {
        std::ifstream file(m_log);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    fs::path m_root;
    fs::path m_work;
    fs::path m_log;
    // A deque, because push_back leaves references to its elements valid: tests hold on to `first`
    // while start() adds further copies.
    std::deque<Copy> m_copies;
};

TEST_F(SingleInstanceProcesses, ASecondCopyHandsOverItsDirectoryAndArgumentsAndEndsWithZero)
{
    auto& first = start();
    // Waiting for this line also orders the test: the first copy has its role before the second is
    // started.
    ASSERT_EQ(first.read_line(), "running");

    auto& second = start({ "--kiosk", "Kasse Süd €" });
    EXPECT_EQ(second.read_line(), "new");
    EXPECT_EQ(second.wait(), 0);
    // The second copy only ends once the first has handled the message: its working
    // folder and its arguments, the program first, arrive in UTF-8.
    auto const work = narrow(m_work.wstring());
    auto const log = narrow(m_log.wstring());
    // The log path is listed because start() passes it as the probe's first argument; the "--"
    // line closes the record.
    EXPECT_EQ(log_text(), work + "\n" KORVANE_SINGLE_INSTANCE_PROBE "\n" + log + "\n--kiosk\nKasse Süd €\n--\n");

    // Any number of hand-overs, one at a time.
    auto& third = start({ "--x" });
    EXPECT_EQ(third.read_line(), "new");
    EXPECT_EQ(third.wait(), 0);
    EXPECT_NE(log_text().find("--x\n--\n"), std::string::npos);

    stop_running_copy();
    EXPECT_EQ(first.wait(), 0);
    fs::remove(fs::path(m_log.wstring() + L".stop"));

    // After a normal exit the next start is the running copy again.
    auto& next = start();
    EXPECT_EQ(next.read_line(), "running");
    stop_running_copy();
    EXPECT_EQ(next.wait(), 0);
}

TEST_F(SingleInstanceProcesses, TheLockOfACopyThatWasEndedIsFreeAgain)
{
    auto& first = start();
    ASSERT_EQ(first.read_line(), "running");
    // TerminateProcess only begins the ending. The wait that follows makes sure the process is
    // gone before the next copy tries for the lock.
    TerminateProcess(first.process, 9);
    (void)first.wait();

    auto& second = start();
    EXPECT_EQ(second.read_line(), "running");
    auto& third = start({ "--y" });
    EXPECT_EQ(third.read_line(), "new");
    EXPECT_EQ(third.wait(), 0);
    EXPECT_NE(log_text().find("--y\n--\n"), std::string::npos);
    stop_running_copy();
    EXPECT_EQ(second.wait(), 0);
}

}
