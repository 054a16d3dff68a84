// The hand-over's requests on real GTK windows (run under xvfb-run): a hidden
// window "main" stays hidden, a shown one stays shown.

#include <korvane/app/app.hpp>
#include <korvane/shell/shell.hpp>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace korvane;

namespace {

void iterate_for(std::chrono::milliseconds span)
{
    auto const end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end)
        g_main_context_iteration(nullptr, FALSE);
}

struct Seen {
    bool visible { false };
    bool mapped { false };
};

// Runs a shell whose one window "main" is created shown or hidden, hands over
// to it once it exists and reports what the window looks like afterwards.
Seen hand_over_to_main(bool shown)
{
    std::string folder = (std::filesystem::temp_directory_path() / "korvane-handover-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        throw std::runtime_error("mkdtemp");

    shell::ShellContext context;
    context.identity = { "Korvane POS", "2.5.3", "com.korvane.pos" };
    shell::WindowSettings main;
    main.visible = shown;
    context.windows.push_back(main);
    context.data_directory = folder;
    context.serve_asset = [](std::string_view) {
        std::string const page = "<!doctype html><title>till</title>";
        return shell::AssetReply { 200, { { "Content-Type", "text/html" } }, { page.begin(), page.end() } };
    };

    Seen seen;
    shell::Builder builder;
    builder.setup([&](shell::App& app) -> Result<void> {
        // Let the window settle as created before the hand-over arrives.
        iterate_for(std::chrono::milliseconds(300));
        app::on_second_instance(app, { "korvane-pos" }, "/home/till");
        iterate_for(std::chrono::milliseconds(500));
        auto* window = static_cast<GtkWidget*>(app.window("main")->native_window());
        seen = { static_cast<bool>(gtk_widget_get_visible(window)), static_cast<bool>(gtk_widget_get_mapped(window)) };
        app.exit(0);
        return {};
    });
    auto shell = builder.build(context, shell::make_platform());
    if (!shell)
        throw std::runtime_error(shell.error());
    auto code = shell.value()->run();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!code || *code != 0)
        throw std::runtime_error("the shell did not end with 0");
    return seen;
}

TEST(HandOverOnGtk, AHiddenMainWindowIsNeverShown)
{
    auto const seen = hand_over_to_main(false);
    EXPECT_FALSE(seen.visible);
    EXPECT_FALSE(seen.mapped);
}

TEST(HandOverOnGtk, AShownMainWindowStaysShown)
{
    auto const seen = hand_over_to_main(true);
    EXPECT_TRUE(seen.visible);
    EXPECT_TRUE(seen.mapped);
}

}
