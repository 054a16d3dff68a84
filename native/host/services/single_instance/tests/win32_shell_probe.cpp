// A stand-in for the program on Windows: the real single-instance service on
// the real Win32 shell and web-engine loader, without the program's other
// services. A running copy writes each hand-over it receives (working folder,
// then the arguments, one per line, UTF-8) to the file KORVANE_HANDOVER_LOG
// names. Ends like the program: 0, or 101 with the error on standard error.

#include <korvane/shell/win32_platform.hpp>
#include <korvane/single_instance/service.hpp>

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

void write_handover(std::vector<std::string> const& arguments, std::string const& working_directory)
{
    wchar_t target[MAX_PATH] {};
    if (!GetEnvironmentVariableW(L"KORVANE_HANDOVER_LOG", target, MAX_PATH))
        return;
    std::string text = working_directory + "\n";
    for (auto const& argument : arguments)
        text += argument + "\n";
    auto* file = CreateFileW(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

}

int main()
{
    using namespace korvane;
    shell::ShellContext context;
    context.identity = shell::AppIdentity { "Korvane POS", "2.5.3", "com.korvane.pos.handover-test" };
    shell::WindowSettings main;
    main.title = "Korvane POS";
    main.width = 1280;
    main.height = 800;
    context.windows.push_back(main);

    shell::Builder builder;
    builder.service(single_instance::make_service(
        [](shell::App&, std::vector<std::string> const& arguments, std::string const& working_directory) {
            write_handover(arguments, working_directory);
        }));
    auto shell = builder.build(context, shell::make_platform());
    if (!shell) {
        std::fprintf(stderr, "error while running Korvane POS: %s\n", shell.error().c_str());
        return 101;
    }
    auto code = shell.value()->run();
    if (!code) {
        std::fprintf(stderr, "%s\n", code.error().c_str());
        return 101;
    }
    return code.value();
}
