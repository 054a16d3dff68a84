// The window-state service on a real Win32 window (Wine in CI): the state file
// lands in the roaming application-data folder that Windows names, and the
// next start puts the window back where and how it was left.

#include <korvane/testing/win32_process.hpp>
#include <korvane/shell/win32_platform.hpp>
#include <korvane/window_state/service.hpp>

#include <gtest/gtest.h>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace korvane::window_state {
namespace {

using korvane::testing::read_all;

constexpr char const* identifier = "com.korvane.pos.window-state-test";

class BlankView final : public shell::WebView {
public:
    void set_bounds(int, int) override {}
    void* native() const override { return nullptr; }
};

class StubEngine final : public shell::WebEngine {
public:
    std::optional<std::string> available_runtime_version() override { return "test"; }
    Result<std::unique_ptr<shell::WebView>> create_view(void*, shell::WindowSettings const&, std::string const&,
        std::vector<std::string> const&, shell::PlatformEvents&) override
    {
        return std::unique_ptr<shell::WebView>(std::make_unique<BlankView>());
    }
};

shell::ShellContext context(std::uint32_t width = 1280, std::uint32_t height = 800)
{
    shell::ShellContext result;
    result.identity = shell::AppIdentity { "Korvane POS", "2.5.3", identifier };
    shell::WindowSettings main;
    main.title = "Korvane POS";
    main.width = width;
    main.height = height;
    main.min_width = std::min(width, 1024u);
    main.min_height = std::min(height, 640u);
    result.windows.push_back(main);
    return result;
}

std::filesystem::path roaming_folder()
{
    PWSTR folder = nullptr;
    EXPECT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder)));
    std::filesystem::path path(folder ? folder : L"");
    CoTaskMemFree(folder);
    return path;
}

// One start of a shell with the window-state service; `during` runs at the
// ready point with the window "main", which is then closed.
void run_once(std::function<void(shell::Window&)> during, shell::ShellContext const& settings = context())
{
    shell::Builder builder;
    builder.service(make_service());
    builder.setup([during](shell::App& app) -> Result<void> {
        auto* window = app.window("main");
        EXPECT_NE(window, nullptr);
        if (window) {
            during(*window);
            (void)window->close();
        }
        return {};
    });
    auto shell = builder.build(settings, shell::make_win32_platform(std::make_unique<StubEngine>()));
    ASSERT_TRUE(shell) << shell.error();
    auto code = shell.value()->run();
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(code.value(), 0);
}

TEST(Win32WindowState, TheFileLandsInTheRoamingFolderAndTheNextStartRestoresTheWindow)
{
    auto const file = roaming_folder() / identifier / ".window-state.json";
    std::filesystem::remove(file);

    run_once([](shell::Window& window) {
        EXPECT_EQ(window.inner_size().value(), (shell::Size { 1280, 800 }));
        EXPECT_TRUE(window.set_size(shell::Size { 1100, 700 }));
        EXPECT_TRUE(window.set_position(shell::Position { 70, 90 }));
    });

    ASSERT_TRUE(std::filesystem::exists(file)) << file.string();
    auto const saved = nlohmann::json::parse(read_all(file));
    ASSERT_TRUE(saved.contains("main"));
    EXPECT_EQ(saved["main"]["width"], 1100);
    EXPECT_EQ(saved["main"]["height"], 700);
    EXPECT_EQ(saved["main"]["x"], 70);
    EXPECT_EQ(saved["main"]["y"], 90);
    EXPECT_EQ(saved["main"]["maximized"], false);
    EXPECT_EQ(saved["main"]["visible"], true);

    run_once([](shell::Window& window) {
        EXPECT_EQ(window.inner_size().value(), (shell::Size { 1100, 700 }));
        EXPECT_EQ(window.outer_position().value(), (shell::Position { 70, 90 }));
    });
    std::filesystem::remove_all(file.parent_path());
}
// The test program carries the program's manifest, so it is aware of each
// monitor's scale as the program is. Run in a prefix whose screen is set to
// KORVANE_TEST_DPI dots per inch (144 for one and a half times the default),
// the window opens at its logical size times that scale, and the file holds
// physical pixels.
TEST(Win32WindowState, TheFileHoldsPhysicalPixelsAtTheScreensScale)
{
    auto const* configured = std::getenv("KORVANE_TEST_DPI");
    auto const dpi = configured ? std::stoi(configured) : 96;
    auto const scale = dpi / 96.0;
    auto physical = [&](std::uint32_t logical) { return static_cast<std::uint32_t>(std::lround(logical * scale)); };
    auto const file = roaming_folder() / identifier / ".window-state.json";
    std::filesystem::remove(file);
    auto const settings = context(640, 400);

    run_once(
        [&](shell::Window& window) {
            EXPECT_EQ(window.inner_size().value(), (shell::Size { physical(640), physical(400) }));
            EXPECT_DOUBLE_EQ(window.scale_factor(), scale);
            ASSERT_TRUE(window.current_monitor());
            EXPECT_DOUBLE_EQ(window.current_monitor()->scale_factor, scale);
            EXPECT_TRUE(window.set_position(shell::Position { 70, 90 }));
        },
        settings);
    auto const saved = nlohmann::json::parse(read_all(file));
    EXPECT_EQ(saved["main"]["width"], physical(640));
    EXPECT_EQ(saved["main"]["height"], physical(400));
    EXPECT_EQ(saved["main"]["x"], 70);

    // The next start puts back the same physical size, not a scaled one.
    run_once([&](shell::Window& window) {
        EXPECT_EQ(window.inner_size().value(), (shell::Size { physical(640), physical(400) }));
    },
        settings);
    std::filesystem::remove_all(file.parent_path());
}

}
}
