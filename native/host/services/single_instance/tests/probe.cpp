// Plays one copy of the program over the real instance lock, without a window.
//   single_instance_probe <log-file> [arguments...]
// Prints its role ("running", "new" or "independent") on standard output.
// The running copy appends each hand-over to the log file as
// "<directory>\n<argument>\n...\n--\n" and runs until SIGTERM (on Windows: until
// "<log-file>.stop" exists), then releases the lock and ends with 0. On Windows it
// pumps its thread's messages, as the program's loop does, so the lock's message
// window receives hand-overs. A new copy hands over and ends with 0.

#include <korvane/shell/ui_dispatch.hpp>
#include <korvane/single_instance/handover.hpp>
#include <korvane/single_instance/instance_lock.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void on_terminate(int) { stop_requested = 1; }

}

int main(int argc, char** argv)
{
    using namespace korvane;
    if (argc < 2)
        return 2;
    std::string const log_path = argv[1];
    std::signal(SIGTERM, &on_terminate);
    shell::set_ui_poster(nullptr); // this thread plays the UI thread

    auto lock = single_instance::make_instance_lock("com.korvane.pos");
    if (!lock) {
        std::puts("no-lock");
        return 3;
    }
    auto role = lock->acquire([&](single_instance::LockMessage const& message) {
        if (message.tag != single_instance::handover_tag)
            return;
        auto handover = single_instance::decode_handover(message.data);
        std::ofstream log(log_path, std::ios::app);
        log << handover.working_directory << '\n';
        for (auto const& argument : handover.arguments)
            log << argument << '\n';
        log << "--\n";
    });
    switch (role) {
    case single_instance::LockRole::NewCopy: {
        std::puts("new");
        std::fflush(stdout);
        auto text = single_instance::encode_handover(
            single_instance::current_working_directory(), single_instance::command_line_arguments());
        (void)lock->send({ single_instance::handover_tag, text });
        lock->release();
        return 0;
    }
    case single_instance::LockRole::Independent:
        std::puts("independent");
        std::fflush(stdout);
        return 0;
    case single_instance::LockRole::Running:
        break;
    }
    std::puts("running");
    std::fflush(stdout);
#ifdef _WIN32
    std::filesystem::path const stop_file = log_path + ".stop";
    while (!stop_requested && !std::filesystem::exists(stop_file)) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        shell::drain_ui_queue();
    }
#else
    while (!stop_requested) {
        shell::drain_ui_queue();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
#endif
    lock->release();
    return 0;
}
