// The way a call from the program's own start page takes on this platform,
// without a web engine: the shell opens the window at its start address, the
// access check classes that address, and the dispatcher answers the call.

#include <korvane/app/app.hpp>
#include <korvane/assets/internal_origin.hpp>
#include <korvane/commands/dispatcher.hpp>
#include <korvane/config/access_table.hpp>
#include <korvane/shell/testing/fake_platform.hpp>

#include <gtest/gtest.h>

using namespace korvane;
using korvane::shell::testing::FakePlatform;
using korvane::shell::testing::FakePlatformState;

namespace {

config::AppContext program_context()
{
    config::AppContext context;
    context.config.identity.product_name = "Korvane POS";
    context.config.identity.identifier = "com.korvane.pos";
    config::WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Korvane POS";
    context.config.windows.push_back(main);
    context.access_table = config::shared_main_window_access_table();
    return context;
}

std::string bridge_token(std::string const& script)
{
    auto const start = script.find("var token = \"") + 13;
    return script.substr(start, script.find('"', start) - start);
}

TEST(PageCall, ListPrintersFromTheStartPageIsAnsweredByTheDispatcher)
{
    auto state = std::make_shared<FakePlatformState>();
    commands::CommandDependencies dependencies;
    dependencies.printers.list_printer_names = [] { return std::vector<std::string> { "Receipt" }; };
    dependencies.printers.print_raw = [](auto const&, auto) -> Result<void> { return {}; };
    shell::Builder builder;
    builder.invoke_handler(commands::make_invoke_handler(dependencies));
    auto shell = builder.build(app::shell_context(program_context()), std::make_unique<FakePlatform>(state));
    ASSERT_TRUE(shell) << shell.error();
    auto const token = bridge_token(shell.value()->page_scripts().front());

    std::optional<Json> answer;
    state->on_loop = [&](FakePlatformState& platform) {
        ASSERT_EQ(platform.start_urls.size(), 1u);
        Json message { { "token", token }, { "cmd", "list_printers" }, { "args", Json::object() } };
        platform.events->bridge_message(shell::BridgeMessage { "main", platform.start_urls.front(), message.dump(),
            [&answer](std::string reply) { answer = Json::parse(reply); } });
        shell::drain_ui_queue();
        platform.close_window("main");
    };
    ASSERT_TRUE(shell.value()->run());
    state->on_loop = nullptr;

    // The window opens where the access check and the asset server look for
    // the program's own pages.
    ASSERT_EQ(state->start_urls, std::vector<std::string> { std::string(assets::start_address) });
    EXPECT_EQ(config::classify_origin(state->start_urls.front(), config::program_origin_facts()).kind,
        config::CallOrigin::Kind::Local);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (Json { { "value", Json::array({ "Receipt" }) } }));
}

}
