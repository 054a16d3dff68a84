// The update routine as the program runs it: what the start-up check logs,
// what the manual command answers, and when the program ends.

#include "test_signer.hpp"

#include <korvane/app/updates.hpp>
#include <korvane/commands/dispatcher.hpp>
#include <korvane/shell/log.hpp>
#include <korvane/shell/testing/fake_platform.hpp>

#include <gtest/gtest.h>

#include <future>
#include <map>

namespace korvane::app {
namespace {

using updater::testing::bytes_of;
using updater::testing::TestSigner;

constexpr char const* endpoint = "https://releases.test/latest.json";
constexpr char const* package_url = "https://releases.test/korvane-pos-2.6.0.sh";

class RouteTable final : public updater::HttpClient {
public:
    explicit RouteTable(std::map<std::string, updater::HttpResponse> routes) : m_routes(std::move(routes)) {}
    void get(std::string const& url, std::string_view, updater::DownloadProgress, updater::HttpDone done) override
    {
        auto found = m_routes.find(url);
        if (found == m_routes.end())
            return done(make_error("error sending request for url (" + url + "): Connection refused"));
        done(found->second);
    }

private:
    std::map<std::string, updater::HttpResponse> m_routes;
};

class CountingInstaller final : public updater::Installer {
public:
    explicit CountingInstaller(int& count) : m_count(count) {}
    Result<void> install(std::span<std::uint8_t const>) override
    {
        ++m_count;
        return {};
    }

private:
    int& m_count;
};

struct World {
    TestSigner signer;
    std::map<std::string, updater::HttpResponse> routes;
    std::optional<bool> answer; // nullopt: the prompt must not be shown
    int prompts { 0 };
    int installs { 0 };
    int ends { 0 };

    void serve(std::string const& version, long package_status = 200)
    {
        auto const package = bytes_of("#!/bin/sh\nexit 0\n");
        auto manifest = nlohmann::json { { "version", version },
            { "platforms", { { "windows-x86_64", { { "url", package_url }, { "signature", signer.signature_base64(package) } } } } } };
        routes[endpoint] = { 200, bytes_of(manifest.dump()) };
        routes[package_url] = { package_status, package_status == 200 ? package : std::vector<std::uint8_t> {} };
    }

    UpdateParts parts()
    {
        UpdateParts parts;
        parts.settings = [this]() -> Result<updater::UpdaterSettings> {
            return updater::UpdaterSettings { { endpoint }, signer.public_key_base64(), "2.5.3",
                { "windows", "x86_64", std::string("nsis") } };
        };
        parts.http = [this] { return std::make_shared<RouteTable>(routes); };
        parts.ask = [this](updater::Prompt const&, std::function<void(Result<bool>)> reply) {
            ++prompts;
            reply(answer.value_or(false));
        };
        parts.installer = [this] { return std::make_shared<CountingInstaller>(installs); };
        parts.end_program = [this] { ++ends; };
        return parts;
    }
};

// Runs the manual command through the dispatcher and waits for its answer.
Result<Json> manual_check(World& world)
{
    auto parts = world.parts();
    auto handler = commands::make_invoke_handler(commands::CommandDependencies {
        {},
        commands::UpdateAccess {
            [parts](std::function<void(Result<bool>)> answer) { check_and_offer_update(parts, std::move(answer)); },
            [](std::function<void()> task) { std::thread(std::move(task)).detach(); },
        },
    });
    std::promise<Result<Json>> answer;
    Invocation invocation { "check_for_updates_manual", Json::object(),
        Responder([&](Result<Json> value) { answer.set_value(std::move(value)); }), "main", "main", "korvane://localhost/" };
    EXPECT_TRUE(handler(invocation));
    return answer.get_future().get();
}

TEST(ManualUpdateCheck, AnswersByOutcome)
{
    struct Case {
        char const* name;
        std::function<void(World&)> arrange;
        std::optional<Json> value;   // the answer, or
        std::string error;           // the rejection text
        int prompts;
    };
    Case const cases[] = {
        { "same version", [](World& w) { w.serve("2.5.3"); }, Json(false), "", 0 },
        { "server says no content", [](World& w) { w.routes[endpoint] = { 204, {} }; }, Json(false), "", 0 },
        { "newer, Later", [](World& w) { w.serve("2.6.0"); w.answer = false; }, Json(true), "", 1 },
        { "manifest 500", [](World& w) { w.routes[endpoint] = { 500, {} }; }, std::nullopt,
            "Could not fetch a valid release JSON from the remote", 0 },
        { "package 404 after Install now", [](World& w) { w.serve("2.6.0", 404); w.answer = true; }, std::nullopt,
            "`Download request failed with status: 404 Not Found`", 1 },
    };
    for (auto const& c : cases) {
        World world;
        c.arrange(world);
        auto answer = manual_check(world);
        if (c.value) {
            ASSERT_TRUE(answer) << c.name << ": " << answer.error();
            EXPECT_EQ(*answer, *c.value) << c.name;
        } else {
            ASSERT_FALSE(answer) << c.name;
            EXPECT_EQ(answer.error(), c.error) << c.name;
        }
        EXPECT_EQ(world.prompts, c.prompts) << c.name;
        EXPECT_EQ(world.installs, 0) << c.name;
        EXPECT_EQ(world.ends, 0) << c.name;
    }
}

TEST(UpdateRoutine, InstallNowEndsTheProgramOnceTheInstallerRuns)
{
    World world;
    world.serve("2.6.0");
    world.answer = true;
    bool answered = false;
    check_and_offer_update(world.parts(), [&](Result<bool>) { answered = true; });
    EXPECT_FALSE(answered);
    EXPECT_EQ(world.prompts, 1);
    EXPECT_EQ(world.installs, 1);
    EXPECT_EQ(world.ends, 1);
}

TEST(UpdaterService, RefusesAnEndpointThatIsNotHttpsAtStartUp)
{
    auto start = [](std::vector<std::string> endpoints) {
        auto state = std::make_shared<shell::testing::FakePlatformState>();
        shell::Builder builder;
        builder.service(make_updater_service([endpoints]() -> Result<updater::UpdaterSettings> {
            return updater::UpdaterSettings { endpoints, "a2V5", "2.5.3", updater::build_target() };
        }));
        return builder.build(shell::ShellContext {}, std::make_unique<shell::testing::FakePlatform>(state));
    };
    auto insecure = start({ "http://releases.test/latest.json" });
    ASSERT_FALSE(insecure);
    EXPECT_EQ(insecure.error(), "The configured updater endpoint must use a secure protocol like `https`.");
    // No endpoint at all only fails each check, not the start.
    EXPECT_TRUE(start({}));
    EXPECT_TRUE(start({ "https://releases.test/latest.json" }));
    // The compiled-in settings start.
    auto state = std::make_shared<shell::testing::FakePlatformState>();
    shell::Builder builder;
    builder.service(make_updater_service());
    EXPECT_TRUE(builder.build(shell::ShellContext {}, std::make_unique<shell::testing::FakePlatform>(state)));
}

class StartupCheckLog : public ::testing::Test {
protected:
    void TearDown() override
    {
        log::set_sink(nullptr);
        log::set_max_level(log::Level::Off);
    }
    std::vector<std::tuple<log::Level, std::string, std::string>> records;
    void capture(log::Level level)
    {
        log::set_max_level(level);
        log::set_sink([this](log::Record const& record) {
            records.emplace_back(record.level, std::string(record.target), std::string(record.message));
        });
    }
};

TEST_F(StartupCheckLog, FailureIsAWarningForAppLib)
{
    capture(log::Level::Warn);
    World world;
    world.routes[endpoint] = { 404, {} };
    startup_update_check(world.parts());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(std::get<0>(records[0]), log::Level::Warn);
    EXPECT_EQ(std::get<1>(records[0]), "app_lib");
    EXPECT_EQ(std::get<2>(records[0]), "updater: Could not fetch a valid release JSON from the remote");
}

TEST_F(StartupCheckLog, NothingLoggedForNoUpdateLaterOrWhenWarningsAreOff)
{
    capture(log::Level::Warn);
    World quiet;
    quiet.serve("2.5.3");
    startup_update_check(quiet.parts());
    World postponed;
    postponed.serve("2.6.0");
    postponed.answer = false;
    startup_update_check(postponed.parts());
    EXPECT_EQ(postponed.prompts, 1);
    EXPECT_TRUE(records.empty());

    // The program leaves the level at Off: a failure builds no record at all.
    capture(log::Level::Error);
    World failing;
    startup_update_check(failing.parts());
    EXPECT_TRUE(records.empty());
}

}
}
