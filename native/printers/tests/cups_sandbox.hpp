#pragma once

// A private CUPS daemon for tests, started through cups-sandbox.sh: its own
// folders, socket and loopback port, raw queues whose device is a listener on
// 127.0.0.1 that keeps every connection's bytes. Stopped and removed when the
// object goes; a watchdog also stops it if the test process dies first.

#include <korvane/result.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvane::printers::testing {

class CupsSandbox {
public:
    // Starts the daemon with one raw queue per name.
    static Result<std::unique_ptr<CupsSandbox>> start(std::vector<std::string> const& queues);
    ~CupsSandbox();
    CupsSandbox(CupsSandbox const&) = delete;
    CupsSandbox& operator=(CupsSandbox const&) = delete;

    // The daemon's Unix socket (what CUPS_SERVER should name) and its loopback port.
    std::string const& server() const { return m_server; }
    int ipp_port() const { return m_ipp_port; }
    std::filesystem::path const& folder() const { return m_folder; }
    // The listener port behind a queue, or 0.
    int listener_port(std::string const& queue) const;

    // Adds raw queues while the daemon runs.
    Result<void> add_queues(std::vector<std::string> const& queues);
    // Runs an admin tool (lpadmin, cupsreject, cupsdisable, lpstat...) against
    // this daemon; answers its exit code and fills `output` with its stdout.
    int run_tool(std::vector<std::string> const& argv, std::string* output = nullptr) const;

    // Each connection the queue's listener has completed so far, in order.
    std::vector<std::vector<std::uint8_t>> received(std::string const& queue) const;
    // Waits until the queue's listener has completed `count` connections (or
    // the time is up) and answers them.
    std::vector<std::vector<std::uint8_t>> wait_for_received(std::string const& queue, std::size_t count,
        std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    CupsSandbox() = default;
    Result<void> take_output(std::string const& output);

    std::filesystem::path m_folder;
    std::string m_server;
    int m_ipp_port { 0 };
    std::map<std::string, int> m_listener_ports;
};

// Runs argv with extra environment entries and answers the exit code; stdout
// goes to `output` when given. No shell is involved.
int run_process(std::vector<std::string> const& argv, std::vector<std::string> const& environment, std::string* output);

}
