// Runs the program's update routine once against a release server, as the
// manual check does, with the prompt answered from the command line:
//
//   update_probe <endpoint> <public key base64> <CA file or -> <install|later> <temp folder> [program arguments...]
//
// Prints "prompt: <title>|<message>" when the prompt is shown, then
// "answer: true|false" or "error: <text>" (exit code 3). After "Install now"
// the installer starts and the process ends with code 0, printing nothing more.

#include <korvane/app/updates.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace korvane;
    if (argc < 6) {
        std::fprintf(stderr, "usage: update_probe <endpoint> <pubkey> <ca|-> <install|later> <temp> [args...]\n");
        return 2;
    }
    std::string const endpoint = argv[1];
    std::string const public_key = argv[2];
    std::string const ca_file = std::string(argv[3]) == "-" ? std::string() : argv[3];
    bool const install = std::string(argv[4]) == "install";
    std::string const temp = argv[5];
    std::vector<std::string> program_arguments(argv + 6, argv + argc);

    app::UpdateParts parts;
    parts.settings = [&]() -> Result<updater::UpdaterSettings> {
        updater::UpdaterSettings settings;
        settings.endpoints = { endpoint };
        settings.public_key = public_key;
        settings.current_version = "2.5.3";
        return settings;
    };
    parts.http = [&] { return updater::make_curl_client({ std::string(updater::user_agent), ca_file }); };
    parts.ask = [&](updater::Prompt const& prompt) -> Result<bool> {
        std::printf("prompt: %s|%s|%s|%s\n", prompt.title.c_str(), prompt.message.c_str(), prompt.accept.c_str(),
            prompt.cancel.c_str());
        std::fflush(stdout);
        return install;
    };
    parts.installer = [&] { return updater::make_installer(updater::platform_launcher(), program_arguments, temp); };
    parts.end_program = [] {
        std::fflush(stdout);
        std::exit(0);
    };

    auto answer = app::check_and_offer_update(parts);
    if (!answer) {
        std::printf("error: %s\n", answer.error().c_str());
        return 3;
    }
    std::printf("answer: %s\n", *answer ? "true" : "false");
    return 0;
}
