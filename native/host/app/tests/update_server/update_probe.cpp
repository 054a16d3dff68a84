// Runs the program's update routine once against a release server, as the
// manual check does, with the prompt answered from the command line:
//
//   update_probe <endpoint> <public key base64> <CA file or -> <install|later> <temp folder> [program arguments...]
//
// Like the program, it first takes the single-instance lock of
// "com.korvane.pos" (on Linux in $XDG_RUNTIME_DIR) and starts the installer through
// the program's launcher; its main thread plays the UI thread.
// Prints "prompt: <title>|<message>" when the prompt is shown, then
// "answer: true|false" or "error: <text>" (exit code 3). After "Install now"
// the installer starts and the process ends with code 0 a second later (or
// after KORVANE_PROBE_END_DELAY_MS), as a copy that is slow to end, printing
// nothing more.

#include <korvane/app/updates.hpp>
#include <korvane/updater/installer.hpp>
#include <korvane/shell/testing/fake_platform.hpp>
#include <korvane/shell/ui_dispatch.hpp>
#include <korvane/single_instance/service.hpp>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    using namespace korvane;
#ifdef _WIN32
    // The lines as they stand, without carriage returns.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (argc < 6) {
        std::fprintf(stderr, "usage: update_probe <endpoint> <pubkey> <ca|-> <install|later> <temp> [args...]\n");
        return 2;
    }
    std::string const endpoint = argv[1];
    std::string const public_key = argv[2];
    std::string const ca_file = std::string(argv[3]) == "-" ? std::string() : argv[3];
    bool const install = std::string(argv[4]) == "install";
    std::string const temp = argv[5];
    // The program's arguments as the program reads its own (on Windows the
    // wide command line, so text outside the code page arrives intact).
    auto const all_arguments = updater::current_program_arguments();
    std::vector<std::string> const program_arguments(all_arguments.begin() + 5, all_arguments.end());

    // The program's first service; this thread becomes the UI thread.
    auto platform = std::make_shared<shell::testing::FakePlatformState>();
    shell::ShellContext context;
    context.identity = { "Korvane POS", "2.5.3", "com.korvane.pos" };
    shell::Builder builder;
    builder.service(single_instance::make_service([](shell::App&, std::vector<std::string> const&, std::string const&) {}));
    auto shell = builder.build(context, std::make_unique<shell::testing::FakePlatform>(platform));
    if (!shell) {
        std::printf("error: %s\n", shell.error().c_str());
        return 3;
    }

    std::mutex mutex;
    std::optional<Result<bool>> outcome;
    app::UpdateParts parts;
    parts.settings = [&]() -> Result<updater::UpdaterSettings> {
        updater::UpdaterSettings settings;
        settings.endpoints = { endpoint };
        settings.public_key = public_key;
        settings.current_version = "2.5.3";
        return settings;
    };
    parts.http = [&] { return updater::make_curl_client({ std::string(updater::user_agent), ca_file }); };
    parts.ask = [&](updater::Prompt const& prompt, std::function<void(Result<bool>)> answer) {
        std::printf("prompt: %s|%s|%s|%s\n", prompt.title.c_str(), prompt.message.c_str(), prompt.accept.c_str(),
            prompt.cancel.c_str());
        std::fflush(stdout);
        answer(install);
    };
    parts.work = [](std::function<void()> job) { std::thread(std::move(job)).detach(); };
    // How long the ending copy lingers once the installer started (a second
    // unless KORVANE_PROBE_END_DELAY_MS says otherwise).
    auto const* delay_setting = std::getenv("KORVANE_PROBE_END_DELAY_MS");
    auto const end_delay = std::chrono::milliseconds(delay_setting ? std::atoi(delay_setting) : 1000);
    auto end_program = [end_delay] {
        std::fflush(stdout);
        std::thread([end_delay] {
            std::this_thread::sleep_for(end_delay);
            std::_Exit(0);
        }).detach();
    };
    // The launcher ends the program in the job that starts the installer.
    parts.installer = [&] {
        return updater::make_installer(app::program_launcher(updater::platform_launcher(), end_program), program_arguments, temp);
    };

    app::check_and_offer_update(parts, [&](Result<bool> answer) {
        std::lock_guard lock(mutex);
        outcome.emplace(std::move(answer));
    });
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (outcome)
                break;
        }
        if (shell::drain_ui_queue() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!*outcome) {
        std::printf("error: %s\n", outcome->error().c_str());
        return 3;
    }
    std::printf("answer: %s\n", **outcome ? "true" : "false");
    return 0;
}
