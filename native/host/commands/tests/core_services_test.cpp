/*
 * Runs core commands against a fake shell with fixed facts and checks the JSON answers, the error
 * texts and which commands are declined. Each test starts from the two windows, two screens and
 * one webview that SetUp puts in place. The call helper builds an invocation coming from window
 * and webview "main", passes it to answer_core_command and returns the captured answer, or nullopt
 * for a declined command. Toggles change no facts; the fake only records their labels for the test
 * to compare.
 */
#include "answer_capture.hpp"

#include <korvane/commands/core_services.hpp>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace korvane;
using namespace korvane::commands;
using korvane::testing::AnswerCapture;
using korvane::testing::make_invocation;

namespace {

class FakeShell : public CoreServices {
public:
    // The map iterates in label order, which is why the window list is expected as "display",
    // "main" although SetUp adds "main" first.
    std::map<std::string, WindowFacts> windows;
    std::vector<MonitorFacts> screens;
    std::vector<WebviewFacts> views;
    std::vector<std::string> toggled_maximize;
    std::vector<std::string> toggled_devtools;

    // The last field is left empty, which the bundle_type query must answer as null.
    AppFacts app_facts() const override { return { "Korvane POS", "2.5.3", "com.korvane.pos", "0.4.1", std::nullopt }; }
    std::vector<std::string> window_labels() const override
    {
        std::vector<std::string> labels;
        for (auto const& [label, facts] : windows)
            labels.push_back(label);
        return labels;
    }
    Result<WindowFacts> window_facts(std::string_view label) const override
    {
        auto const found = windows.find(std::string(label));
        if (found == windows.end())
            return make_error("window not found: " + std::string(label));
        return found->second;
    }
    std::vector<MonitorFacts> monitors() const override { return screens; }
    std::optional<MonitorFacts> primary_monitor() const override
    {
        // The first screen counts as the primary one; with no screens there is none.
        return screens.empty() ? std::nullopt : std::optional(screens.front());
    }
    Result<void> toggle_maximize(std::string_view label) override
    {
        // An unknown label is refused before it is recorded, so the list holds accepted toggles
        // only.
        if (!windows.count(std::string(label)))
            return make_error("window not found: " + std::string(label));
        toggled_maximize.emplace_back(label);
        return {};
    }
    std::vector<WebviewFacts> webviews() const override { return views; }
    Result<void> toggle_devtools(std::string_view label) override
    {
        // Unlike toggle_maximize, this takes any label without looking it up, so the test sees
        // exactly which label the answerer chose.
        toggled_devtools.emplace_back(label);
        return {};
    }
};

class CoreCommands : public ::testing::Test {
protected:
    FakeShell shell;

    void SetUp() override
    {
        WindowFacts main;
        main.title = "Korvane POS";
        main.inner_size = { 1280, 800 };
        main.outer_position = { 40, -8 };
        // The two windows are set up to give different answers: "main" is maximized and dark,
        // while "display" is hidden and has no theme set, which must come out as null.
        main.maximized = true;
        main.theme = Theme::Dark;
        shell.windows["main"] = main;
        WindowFacts display;
        display.title = "Customer display";
        display.visible = false;
        shell.windows["display"] = display;
        // The screens stand side by side: the first covers x from 0 to 1919 and the second begins
        // at 1920. The second has no name, so a null name is covered as well.
        shell.screens = { { "DP-1", { 0, 0 }, { 1920, 1080 }, 1.0 }, { std::nullopt, { 1920, 0 }, { 1280, 1024 }, 1.25 } };
        shell.views = { { "main", "main", { 0, 0 }, { 1280, 800 } } };
    }

    // nullopt when the answerer declined the call.
    std::optional<AnswerCapture> call(std::string_view service, std::string command, Json arguments = Json::object())
    {
        AnswerCapture capture;
        auto invocation = make_invocation(command, std::move(arguments), capture);
        // Both outcomes carry a rule. A declined call must leave the responder unused, since
        // someone else may still answer it, and an accepted one must have been answered by the
        // time the function returns.
        if (!answer_core_command(service, command, invocation, shell)) {
            EXPECT_FALSE(capture.answered()) << command;
            return std::nullopt;
        }
        EXPECT_TRUE(capture.answered()) << command;
        return capture;
    }
};

TEST_F(CoreCommands, AnswersQueriesFromTheShellsFacts)
{
    struct Case {
        char const* service;
        char const* command;
        char const* arguments;
        char const* expected;
    };
    // Rows without a label are answered for "main", the caller's own window or webview. For
    // monitor_from_point, x 1920 is just past the right edge of the first screen and so belongs to
    // the second, while x -1 lies left of both and gives null.
    for (auto const& [service, command, arguments, expected] : std::vector<Case> {
             { "app", "name", "{}", R"("Korvane POS")" },
             { "app", "version", "{}", R"("2.5.3")" },
             { "app", "identifier", "{}", R"("com.korvane.pos")" },
             { "app", "shell_version", "{}", R"("0.4.1")" },
             { "app", "bundle_type", "{}", "null" },
             { "app", "supports_multiple_windows", "{}", "true" },
             { "window", "title", "{}", R"("Korvane POS")" },
             { "window", "title", R"({"label": "display"})", R"("Customer display")" },
             { "window", "inner_size", "{}", R"({"width": 1280, "height": 800})" },
             { "window", "outer_position", "{}", R"({"x": 40, "y": -8})" },
             { "window", "is_maximized", "{}", "true" },
             { "window", "is_visible", R"({"label": "display"})", "false" },
             { "window", "theme", "{}", R"("dark")" },
             { "window", "theme", R"({"label": "display"})", "null" },
             { "window", "get_all_windows", "{}", R"(["display", "main"])" },
             { "window", "primary_monitor", "{}",
                 R"({"name": "DP-1", "position": {"x": 0, "y": 0}, "size": {"width": 1920, "height": 1080}, "scaleFactor": 1.0})" },
             { "window", "monitor_from_point", R"({"x": 1920, "y": 10})",
                 R"({"name": null, "position": {"x": 1920, "y": 0}, "size": {"width": 1280, "height": 1024}, "scaleFactor": 1.25})" },
             { "window", "monitor_from_point", R"({"x": -1, "y": 10})", "null" },
             { "webview", "get_all_webviews", "{}", R"([{"label": "main", "windowLabel": "main"}])" },
             { "webview", "webview_size", "{}", R"({"width": 1280, "height": 800})" },
         }) {
        auto const answer = call(service, command, Json::parse(arguments));
        ASSERT_TRUE(answer) << service << "|" << command;
        // Both sides are compared as parsed JSON, so the spacing of the expected text doesn't
        // matter.
        EXPECT_EQ(answer->value(), Json::parse(expected)) << service << "|" << command << " " << arguments << ": "
                                                          << answer->error();
    }
}

TEST_F(CoreCommands, TogglesActOnTheCallersOwnWindowAndWebview)
{
    auto const maximize = call("window", "internal_toggle_maximize");
    ASSERT_TRUE(maximize);
    // A command with nothing to return still answers, with null.
    EXPECT_EQ(maximize->value(), Json(nullptr));
    auto const devtools = call("webview", "internal_toggle_devtools");
    ASSERT_TRUE(devtools);
    EXPECT_EQ(devtools->value(), Json(nullptr));
    EXPECT_EQ(shell.toggled_maximize, std::vector<std::string> { "main" });
    EXPECT_EQ(shell.toggled_devtools, std::vector<std::string> { "main" });
}

TEST_F(CoreCommands, ErrorsAreAnsweredNotSwallowed)
{
    // The arrow goes through the optional that call returns, so these lines rely on the commands
    // being accepted; an error is an answer, not a refusal to serve the command.
    EXPECT_EQ(call("window", "is_maximized", Json::parse(R"({"label": "settings"})"))->error(),
        "window not found: settings");
    EXPECT_EQ(call("window", "internal_toggle_maximize", Json::parse(R"({"label": "settings"})"))->error(),
        "window not found: settings");
    EXPECT_EQ(call("window", "title", Json::parse(R"({"label": 3})"))->error(),
        "invalid args `label` for command `title`: invalid type: integer `3`, expected a string");
    // The point has a valid x, so the error must name y, the first key that is missing.
    EXPECT_EQ(call("window", "monitor_from_point", Json::parse(R"({"x": 1})"))->error(),
        "invalid args `y` for command `monitor_from_point`: command monitor_from_point missing required key y");
    // The fake never produces this text; the answerer itself finds no webview labelled "gone"
    // among those listed.
    EXPECT_EQ(call("webview", "webview_position", Json::parse(R"({"label": "gone"})"))->error(),
        "webview not found: gone");
    // The refused toggle for "settings" must not have fallen back to the caller's window.
    EXPECT_TRUE(shell.toggled_maximize.empty());
}

TEST_F(CoreCommands, DeclinesWhatTheShellDoesNotServe)
{
    // Several rows name a service that is served elsewhere in these tests, such as "window", with
    // a command that is not. The last row differs from a served command only in its capital
    // letter.
    for (auto const& [service, command] : std::vector<std::pair<char const*, char const*>> {
             { "tray", "new" }, { "menu", "new" }, { "event", "listen" }, { "app", "register_listener" },
             { "window", "activity_name" }, { "window", "cursor_position" }, { "window", "set_title" },
             { "window", "close" }, { "webview", "create_webview_window" }, { "dialog", "message" },
             { "app", "Name" } })
        EXPECT_FALSE(call(service, command)) << service << "|" << command;
}

}
