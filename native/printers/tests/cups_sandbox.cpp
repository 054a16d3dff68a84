/*
 * Runs a throwaway CUPS daemon by calling a helper script as a child process and reading the
 * key=value lines it prints. Starting makes a temporary folder, runs the script and stores the
 * server, port and listener ports; adding queues later goes through the same parser. What the
 * printers received is read back from files under that folder, so waiting for a job means polling
 * the disk. The destructor stops the daemon first and then deletes the folder.
 */
#include "cups_sandbox.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvane::printers::testing {

namespace {

// The build has to define this macro as a string holding the script's path.
std::filesystem::path const script_path { KORVANE_CUPS_SANDBOX_SCRIPT };

}

int run_process(std::vector<std::string> const& argv, std::vector<std::string> const& environment, std::string* output)
{
    std::vector<std::string> env_strings;
    for (char** entry = environ; *entry != nullptr; ++entry)
        env_strings.emplace_back(*entry);
    env_strings.insert(env_strings.end(), environment.begin(), environment.end());
    std::vector<char*> env_pointers;
    // Pointers are taken only after the last string has been added, because growing the vector
    // could move the strings and leave the pointers dangling.
    for (auto& entry : env_strings)
        env_pointers.push_back(entry.data());
    env_pointers.push_back(nullptr);

    // The spawn call wants pointers to non-const characters, so the arguments are copied instead
    // of casting away const on the caller's strings.
    std::vector<std::string> arguments = argv;
    std::vector<char*> arg_pointers;
    for (auto& argument : arguments)
        arg_pointers.push_back(argument.data());
    arg_pointers.push_back(nullptr);

    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these actions in the order they were added: standard output must become
    // the pipe before the pipe's own descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    // A tool that tries to read input meets end of file at once instead of waiting on the terminal
    // of the test run.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    pid_t pid = 0;
    int const spawned = posix_spawnp(&pid, arg_pointers[0], &actions, nullptr, arg_pointers.data(), env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of the write end before reading, or the loop below would never
    // see end of file. If the spawn failed there is no other writer, and the loop ends
    // immediately.
    close(pipe_fds[1]);
    std::string collected;
    char buffer[4096];
    ssize_t n = 0;
    // The output is drained before waiting for the child, since a child that fills the pipe would
    // block and never exit. End of file comes only when every copy of the write end is closed, so
    // a background process left by the child must not keep this standard output open.
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            collected.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipe_fds[0]);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (output != nullptr)
        *output = std::move(collected);
    // A child ended by a signal has no exit code and gives -1, the same answer as a failed pipe or
    // spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Result<std::unique_ptr<CupsSandbox>> CupsSandbox::start(std::vector<std::string> const& queues)
{
    // This must be a writable array: mkdtemp replaces the X characters in place with the name it
    // chose.
    char pattern[] = "/tmp/korvane-cups.XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return make_error("cannot make a folder for the CUPS sandbox");
    // The constructor is private, so make_unique cannot be used here. Once the folder is set, each
    // early return below destroys the object, which also runs the script's stop command and
    // removes the folder.
    std::unique_ptr<CupsSandbox> sandbox(new CupsSandbox());
    sandbox->m_folder = pattern;

    std::vector<std::string> argv { script_path.string(), "start", sandbox->m_folder.string(), "--owner-pid", std::to_string(getpid()) };
    argv.insert(argv.end(), queues.begin(), queues.end());
    std::string output;
    if (run_process(argv, {}, &output) != 0)
        return make_error("cups-sandbox.sh start failed: " + output);
    if (auto taken = sandbox->take_output(output); !taken)
        return make_error(taken.error());
    return sandbox;
}

// Lines without an equals sign and unknown keys are skipped. Ports are merged into the map, so a
// later call keeps the queues already known. For example, CUPS_SANDBOX_QUEUE_Receipt=40123 stores
// 40123 under Receipt.
Result<void> CupsSandbox::take_output(std::string const& output)
{
    std::istringstream lines(output);
    std::string line;
    constexpr std::string_view queue_prefix = "CUPS_SANDBOX_QUEUE_";
    while (std::getline(lines, line)) {
        auto const equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        auto const key = line.substr(0, equals);
        auto const value = line.substr(equals + 1);
        if (key == "CUPS_SERVER")
            m_server = value;
        else if (key == "CUPS_SANDBOX_IPP_PORT")
            m_ipp_port = std::stoi(value);
        else if (key.rfind(queue_prefix, 0) == 0)
            m_listener_ports[key.substr(queue_prefix.size())] = std::stoi(value);
    }
    if (m_server.empty())
        return make_error("cups-sandbox.sh printed no CUPS_SERVER: " + output);
    return {};
}

CupsSandbox::~CupsSandbox()
{
    run_process({ script_path.string(), "stop", m_folder.string() }, {}, nullptr);
    // Passing an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

int CupsSandbox::listener_port(std::string const& queue) const
{
    auto it = m_listener_ports.find(queue);
    return it == m_listener_ports.end() ? 0 : it->second;
}

Result<void> CupsSandbox::add_queues(std::vector<std::string> const& queues)
{
    std::vector<std::string> argv { script_path.string(), "add", m_folder.string() };
    argv.insert(argv.end(), queues.begin(), queues.end());
    std::string output;
    if (run_process(argv, {}, &output) != 0)
        return make_error("cups-sandbox.sh add failed: " + output);
    // The parser insists on a server, so the known one is appended as a final line; as the last
    // one read, it also stays in force.
    return take_output(output + "CUPS_SERVER=" + m_server + "\n");
}

int CupsSandbox::run_tool(std::vector<std::string> const& argv, std::string* output) const
{
    return run_process(argv, { "CUPS_SERVER=" + m_server }, output);
}

std::vector<std::vector<std::uint8_t>> CupsSandbox::received(std::string const& queue) const
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // With the error code, a folder that does not exist gives an empty loop, so a queue without
    // connections yet answers an empty list.
    for (auto const& entry : std::filesystem::directory_iterator(m_folder / "received" / queue, error)) {
        if (entry.path().extension() == ".bin")
            files.push_back(entry.path());
    }
    // Directory order is unspecified. Sorting goes by path text, so file names have to sort in
    // connection order; 10.bin would come before 2.bin.
    std::sort(files.begin(), files.end());
    std::vector<std::vector<std::uint8_t>> connections;
    for (auto const& file : files) {
        std::ifstream in(file, std::ios::binary);
        connections.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return connections;
}

std::vector<std::vector<std::uint8_t>> CupsSandbox::wait_for_received(std::string const& queue, std::size_t count,
    std::chrono::milliseconds timeout) const
{
    // The count is a total since the queue was made, not a number of new connections. Enough
    // connections return at once; otherwise the folder is read again every 20 ms. The result may
    // hold more than asked for, or fewer once the time is up, so callers check it themselves.
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    auto connections = received(queue);
    while (connections.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        connections = received(queue);
    }
    return connections;
}

}
