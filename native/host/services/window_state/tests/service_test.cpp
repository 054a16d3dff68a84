/*
 * Runs the window-state service inside a shell on a fake platform and checks what reaches the
 * window and the state file. Harness gives each test its own temporary folder; a test may first
 * write a state file there, then builds the shell and runs it. The on_loop callback plays the user
 * and the page: it inspects or changes the live window, may send commands through Harness::call,
 * and closes the window. After run() returns, the file holds what the service saved at exit.
 */
#include <korvane/shell/shell.hpp>
#include <korvane/shell/testing/fake_platform.hpp>
#include <korvane/window_state/service.hpp>
#include <korvane/testing/temporary_folder.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace korvane::window_state {
namespace {

using shell::testing::FakePlatform;
using shell::testing::FakePlatformState;

// An empty root plays the machine without a home folder and becomes an error; another root gives
// root / identifier.
class FixedFolders final : public KnownFolders {
public:
    explicit FixedFolders(std::filesystem::path root) : m_root(std::move(root)) {}
    Result<std::filesystem::path> config_folder(std::string const& identifier) const override
    {
        if (m_root.empty())
            return make_error("no home folder");
        return m_root / identifier;
    }

private:
    std::filesystem::path m_root;
};

class Harness {
public:
    Harness()
    {
        root = korvane::testing::make_temporary_folder("korvane-wss");
        // Must match the path the service composes from the root, the identifier set in build()
        // and its own file name; otherwise write() and read() would miss the service's file.
        file = root / "com.korvane.pos" / ".window-state.json";
    }
    ~Harness()
    {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor, which would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    Harness(Harness const&) = delete;
    Harness& operator=(Harness const&) = delete;

    // The folder root is a parameter of its own, so a test can withhold it while file still points
    // into the temporary folder. A shell that cannot be built throws, which GoogleTest reports as
    // a failure of that test.
    std::unique_ptr<shell::Shell> build(std::filesystem::path folder_root)
    {
        platform = std::make_shared<FakePlatformState>();
        shell::ShellContext context;
        context.identity = { "Korvane POS", "2.5.3", "com.korvane.pos" };
        context.windows.push_back(shell::WindowSettings {});
        shell::Builder builder;
        service = make_service({ std::make_shared<FixedFolders>(std::move(folder_root)) });
        builder.service(service);
        auto built = builder.build(context, std::make_unique<FakePlatform>(platform));
        if (!built)
            throw std::runtime_error(built.error());
        // Borrowed: the caller owns the shell through the returned pointer, so call() may be used
        // only after build() and while that pointer lives.
        shell = built.value().get();
        return std::move(built).value();
    }
    std::unique_ptr<shell::Shell> build() { return build(root); }

    void write(std::string const& text)
    {
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream is closed at the end of this statement, so the text is complete
        // before a shell is built on it.
        std::ofstream(file, std::ios::binary) << text;
    }

    // A missing file reads as an empty string.
    std::string read() const
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // One page call straight to the service, as the shell routes it.
    Result<Json> call(std::string const& command, Json arguments)
    {
        // Stays in place if the command never responds, so that shows up as an error. The
        // responder writes into this local and therefore has to run before call() returns.
        Result<Json> answer = make_error(std::string("no answer"));
        Invocation invocation { "plugin:window-state|" + command, std::move(arguments),
            Responder([&answer](Result<Json> value) { answer = std::move(value); }), "main", "main",
            "korvane://localhost/index.html" };
        auto app = shell->app();
        EXPECT_TRUE(service.on_command(app, command, invocation));
        return answer;
    }

    std::filesystem::path root;
    std::filesystem::path file;
    std::shared_ptr<FakePlatformState> platform;
    shell::Service service;
    shell::Shell* shell { nullptr };
};

TEST(WindowStateService, FirstStartWithoutAFileSavesTheLiveWindowAtExit)
{
    Harness h;
    auto shell = h.build();
    h.platform->on_loop = [](FakePlatformState& state) {
        state.windows.at("main")->position = { 200, 100 };
        state.close_window("main");
    };
    ASSERT_TRUE(shell->run());
    auto table = parse_state_file(h.read());
    ASSERT_TRUE(table);
    // The fields are width, height, x, y, prev_x, prev_y, maximized, visible, decorated and
    // fullscreen. Only the position was changed in the loop; 1280 x 800 is the size the default
    // window settings give.
    EXPECT_EQ(*table, (StateTable { { "main", WindowState { 1280, 800, 200, 100, 0, 0, false, true, true, false } } }));
}

TEST(WindowStateService, ASavedRecordShapesTheNewWindow)
{
    Harness h;
    h.write(write_state_file({ { "main", WindowState { 1100, 720, 30, 40, 0, 0, false, true, true, false } } }));
    auto shell = h.build();
    h.platform->on_loop = [](FakePlatformState& state) {
        auto& window = *state.windows.at("main");
        EXPECT_EQ(window.size, (shell::Size { 1100, 720 }));
        EXPECT_EQ(window.position, (shell::Position { 30, 40 }));
        state.close_window("main");
    };
    ASSERT_TRUE(shell->run());
}

TEST(WindowStateService, ABrokenFileIsIgnoredAndReplacedAtTheNextExit)
{
    // One text lacks keys, one is not JSON, and the last has all ten values but a fractional
    // width. A new Harness per round keeps the file saved by one round out of the next.
    for (std::string broken : { R"({"main":{"width":1}})", "{not json", R"({"main":[1.5,1,0,0,0,0,false,true,true,false]})" }) {
        Harness h;
        h.write(broken);
        auto shell = h.build();
        h.platform->on_loop = [](FakePlatformState& state) {
            EXPECT_EQ(state.windows.at("main")->position, (shell::Position {}));
            state.close_window("main");
        };
        ASSERT_TRUE(shell->run());
        EXPECT_EQ(h.read(), write_state_file({ { "main", WindowState { 1280, 800, 0, 0, 0, 0, false, true, true, false } } }));
    }
}

TEST(WindowStateService, AnExtraKeyIsAcceptedAndDroppedAtTheNextSave)
{
    Harness h;
    h.write(R"({"main":{"width":1100,"height":720,"x":30,"y":40,"prev_x":0,"prev_y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false,"theme":"dark"}})");
    auto shell = h.build();
    h.platform->on_loop = [](FakePlatformState& state) { state.close_window("main"); };
    ASSERT_TRUE(shell->run());
    // Comparing the whole text, not the parsed table, is what shows that "theme" is gone: the
    // parser would have skipped it silently.
    EXPECT_EQ(h.read(), write_state_file({ { "main", WindowState { 1100, 720, 30, 40, 0, 0, false, true, true, false } } }));
}

TEST(WindowStateService, WithoutAConfigurationFolderTheWindowStillOpens)
{
    Harness h;
    // The braces make an empty path, so config_folder fails; the shell must still run and end with
    // code 0.
    auto shell = h.build({});
    h.platform->on_loop = [](FakePlatformState& state) { state.close_window("main"); };
    auto code = shell->run();
    ASSERT_TRUE(code);
    EXPECT_EQ(code.value(), 0);
    EXPECT_FALSE(std::filesystem::exists(h.file));
}

}
}

namespace korvane::window_state {
namespace {

TEST(WindowStateService, PageCommandsAnswerAsDocumented)
{
    Harness h;
    auto shell = h.build();
    h.platform->on_loop = [&](FakePlatformState& state) {
        auto filename = h.call("filename", Json::object());
        ASSERT_TRUE(filename);
        EXPECT_EQ(*filename, ".window-state.json");

        struct Case {
            std::string command;
            Json arguments;
            std::string error;
        };
        // The number is reported as it was passed, and -1 fails as a wrong type before its bits
        // are looked at.
        std::vector<Case> const refused {
            { "restore_state", { { "label", "main" }, { "flags", 64 } }, "Invalid state flags bits: 64" },
            { "save_window_state", { { "flags", 1000 } }, "Invalid state flags bits: 1000" },
            { "restore_state", { { "label", "second" } }, "Couldn't find window with label: second" },
            { "restore_state", { { "label", "main" }, { "flags", -1 } },
                "invalid args `flags` for command `restore_state`: expected an unsigned integer" },
            { "restore_state", { { "label", 5 } }, "invalid args `label` for command `restore_state`: expected a string" },
        };
        for (auto const& c : refused) {
            auto answer = h.call(c.command, c.arguments);
            ASSERT_FALSE(answer) << c.error;
            EXPECT_EQ(answer.error(), c.error);
        }
        // One of the refused commands was a save, so this also shows that bad flags stop it before
        // it writes.
        EXPECT_FALSE(std::filesystem::exists(h.file));

        // A save on request writes the file at once, with the window as it is now.
        auto& window = *state.windows.at("main");
        window.size = { 1300, 820 };
        auto saved = h.call("save_window_state", Json::object());
        ASSERT_TRUE(saved);
        // Success without a result is answered with JSON null.
        EXPECT_EQ(*saved, nullptr);
        EXPECT_EQ(parse_state_file(h.read())->at("main").width, 1300u);

        // Restoring only the size puts the saved size back and nothing else.
        window.size = { 1500, 900 };
        // A position unlike the saved one, so that a restore which also applied the position would
        // be noticed.
        window.position = { 77, 77 };
        auto restored = h.call("restore_state", { { "label", "main" }, { "flags", 1 } });
        ASSERT_TRUE(restored);
        EXPECT_EQ(window.size, (shell::Size { 1300, 820 }));
        EXPECT_EQ(window.position, (shell::Position { 77, 77 }));
        // Without a label the calling window restores itself.
        window.size = { 1500, 900 };
        ASSERT_TRUE(h.call("restore_state", { { "flags", 1 } }));
        EXPECT_EQ(window.size, (shell::Size { 1300, 820 }));

        auto app = h.shell->app();
        // An empty invocation is enough here. The service is called directly because call()
        // expects the command to be recognised, while an unknown one must return false.
        Invocation other;
        EXPECT_FALSE(h.service.on_command(app, "no_such_command", other));
        state.close_window("main");
    };
    ASSERT_TRUE(shell->run());
}


}
}
