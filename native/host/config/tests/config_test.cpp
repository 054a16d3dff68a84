/*
 * Pins the values compiled into the host and the helpers that build them. The CompiledConfig tests
 * each read a fresh configuration through one helper; the others call the endpoint check, the
 * version parser, the default icon and the finished context directly. The tests keep no state of
 * their own and can run in any order. The access table is checked only where the build defines its
 * macro.
 */
#include <korvane/config/app_context.hpp>

#ifdef KORVANE_HAVE_ACCESS_TABLE
#include <korvane/config/access_table.hpp>
#endif

#include <gtest/gtest.h>

#include <algorithm>

namespace korvane::config {
namespace {

// Throws instead of returning an error, so a configuration that fails to build ends the calling
// test with the builder's own message.
AppConfig config()
{
    auto built = compiled_config();
    if (!built)
        throw std::runtime_error(built.error());
    return std::move(built).value();
}

TEST(CompiledConfig, NamesTheProduct)
{
    AppIdentity const identity = config().identity;
    EXPECT_EQ(identity.product_name, "Korvane POS");
    EXPECT_EQ(identity.version, "2.5.3");
    EXPECT_EQ(identity.semantic_version, (SemanticVersion { 2, 5, 3, "", "" }));
    EXPECT_EQ(identity.identifier, "com.korvane.pos");
}

TEST(CompiledConfig, OpensOneMainWindowAtItsSizeWithoutCentringIt)
{
    std::vector<WindowConfig> const windows = config().windows;
    ASSERT_EQ(windows.size(), 1U);
    WindowConfig const& main = windows.front();
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, "Korvane POS");
    EXPECT_EQ(main.width, 1280);
    EXPECT_EQ(main.height, 800);
    EXPECT_EQ(main.min_width, 1024);
    EXPECT_EQ(main.min_height, 640);
    // The pairs are joined with ||, so a single limit or coordinate that is set already fails.
    EXPECT_FALSE(main.max_width || main.max_height) << "the window has no largest size";
    EXPECT_FALSE(main.x || main.y) << "the system places the window";
    EXPECT_TRUE(main.create);
    EXPECT_FALSE(main.center);
    EXPECT_FALSE(main.maximized || main.fullscreen);
    EXPECT_TRUE(main.resizable && main.maximizable && main.minimizable && main.closable);
    EXPECT_TRUE(main.decorations && main.visible && main.focus);
    EXPECT_FALSE(main.use_https_scheme) << "pages are served under the plain-HTTP internal origin";
    EXPECT_FALSE(main.incognito) << "local storage and IndexedDB must survive a restart";
    EXPECT_FALSE(main.zoom_hotkeys_enabled);
}

TEST(CompiledConfig, InjectsTheBridgeAndSendsNoContentSecurityPolicy)
{
    ShellConfig const shell = config().shell;
    EXPECT_TRUE(shell.global_bridge_object);
    EXPECT_FALSE(shell.security.content_security_policy);
    EXPECT_FALSE(shell.security.dev_content_security_policy);
    EXPECT_EQ(shell.security.pattern, SecurityPattern::Plain);
    // Rules out one mode only; any other install mode passes.
    EXPECT_NE(shell.web_engine_install_mode, WebEngineInstallMode::FixedRuntime);
}

TEST(CompiledConfig, ChecksForUpdatesOverHttpsAgainstTheBuildKey)
{
    UpdaterConfig const updater = config().updater;
    ASSERT_EQ(updater.endpoints.size(), 1U);
    EXPECT_EQ(updater.endpoints.front(), built_updater_endpoint());
    // rfind with start 0 can match only at the beginning, so 0 means the endpoint starts with the
    // scheme; otherwise it gives npos.
    EXPECT_EQ(updater.endpoints.front().rfind("https://", 0), 0U);
    EXPECT_TRUE(updater.endpoints.front().ends_with("/storage/v1/object/public/desktop-releases/latest.json"));
    EXPECT_EQ(updater.public_key, built_updater_public_key());
    // base64 of a minisign public-key file: comment line and key line.
    EXPECT_EQ(updater.public_key.size(), 152U);
}

TEST(UpdaterEndpoint, AcceptsOnlyHttpsAddresses)
{
    std::string_view const refusal = "The configured updater endpoint must use a secure protocol like `https`.";
    // The accepted rows show that the scheme may be in capitals and the host may be an IP address
    // with a port. The refused ones lack https, lack a host, or hold a space, whether inside or in
    // front.
    std::pair<std::string_view, bool> const cases[] = {
        { "https://abcdefghijklmnopqrst.supabase.co/storage/v1/object/public/desktop-releases/latest.json", true },
        { "HTTPS://releases.example/latest.json", true },
        { "https://127.0.0.1:8443/latest.json", true },
        { "http://releases.example/latest.json", false },
        { "ftp://releases.example/latest.json", false },
        { "releases.example/latest.json", false },
        { "", false },
        { "https://", false },
        { "https:///latest.json", false },
        { "https://releases.example/late st.json", false },
        { " https://releases.example/latest.json", false },
    };
    for (auto const& [endpoint, accepted] : cases) {
        // The key stays the same non-empty text, so the endpoint alone decides the result.
        auto const checked = make_updater_config(endpoint, "a2V5");
        EXPECT_EQ(checked.has_value(), accepted) << endpoint;
    }
    for (std::string_view const insecure : { "http://releases.example/latest.json", "ftp://releases.example/x", "releases.example" }) {
        auto const checked = make_updater_config(insecure, "a2V5");
        ASSERT_FALSE(checked) << insecure;
        EXPECT_EQ(checked.error(), refusal) << insecure;
    }
    EXPECT_FALSE(make_updater_config("https://releases.example/latest.json", ""));
}

TEST(SemanticVersion, ParsesStrictSemanticVersions)
{
    EXPECT_EQ(*parse_semantic_version("2.5.3"), (SemanticVersion { 2, 5, 3, "", "" }));
    EXPECT_EQ(*parse_semantic_version("10.0.12-beta.2+build.7"), (SemanticVersion { 10, 0, 12, "beta.2", "build.7" }));
    // Refused in turn: empty, too few or too many numbers, a prefix, a leading zero, an empty
    // number, a letter, a dangling hyphen or plus, and a negative number.
    for (std::string_view const text : { "", "2.5", "2.5.3.1", "v2.5.3", "02.5.3", "2..3", "2.5.x", "2.5.3-", "2.5.3+", "2.5.-3" })
        EXPECT_FALSE(parse_semantic_version(text)) << text;
}

TEST(DefaultIcon, IsA32By32RgbaImage)
{
    Icon const icon = default_window_icon();
    EXPECT_EQ(icon.width, 32U);
    EXPECT_EQ(icon.height, 32U);
    // 32 x 32 pixels of four bytes make 4096. The alpha byte of pixel (16, 16) is at (16 * 32 +
    // 16) * 4 + 3 = 2115, so a shorter buffer must stop the test before it is indexed.
    ASSERT_EQ(icon.rgba.size(), 4096U);
    // Opaque in the middle, transparent in the corner: a shape, not a blank square.
    EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 0xff);
    EXPECT_EQ(icon.rgba[3], 0x00);
}

TEST(GeneratedContext, CarriesTheConfigurationTheAssetsAndThePackage)
{
    auto const context = generated_context(assets::embedded_asset_table());
    ASSERT_TRUE(context) << context.error();
    // Compares addresses: the context points at the table it was given, so that table must outlive
    // it.
    EXPECT_EQ(context->assets, &assets::embedded_asset_table());
    EXPECT_EQ(context->config.identity.product_name, "Korvane POS");
    EXPECT_EQ(context->package.name, "Korvane POS");
    EXPECT_EQ(context->package.version, "2.5.3");
    // Equal data pointers mean the context shares the built-in pixels instead of holding its own
    // copy.
    EXPECT_EQ(context->default_icon.rgba.data(), default_window_icon().rgba.data());
    // The log and update services' scripts, each adding its member to the bridge.
    ASSERT_EQ(context->page_scripts.size(), 2u);
    // The order counts: log first, then updater. The sources are searched for key fragments, so
    // the rest of a script may change.
    EXPECT_EQ(context->page_scripts[0].name, "log");
    EXPECT_NE(context->page_scripts[0].source.find("defineProperty(bridge, \"log\""), std::string::npos);
    EXPECT_NE(context->page_scripts[0].source.find("\"plugin:log|log\""), std::string::npos);
    EXPECT_EQ(context->page_scripts[1].name, "updater");
    EXPECT_NE(context->page_scripts[1].source.find("defineProperty(bridge, \"updater\""), std::string::npos);
#ifdef KORVANE_HAVE_ACCESS_TABLE
    ASSERT_TRUE(context->access_table);
    EXPECT_FALSE(context->access_table->allowed_commands().empty());
#endif
}

}
}
