#pragma once

// The host's compiled-in configuration. The program reads no configuration
// file: these values are fixed at build time (the update endpoint and its
// signing key come from build settings) and never change while it runs.

#include <korvane/result.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::config {

struct SemanticVersion {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
    std::string pre_release;
    std::string build;
    bool operator==(SemanticVersion const&) const = default;
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" (no leading zeros, no "v").
Result<SemanticVersion> parse_semantic_version(std::string_view text);

struct AppIdentity {
    std::string product_name;
    std::string version;
    SemanticVersion semantic_version;
    std::string identifier;
};

enum class Theme { Light, Dark };

struct Rgba {
    std::uint8_t red { 0 };
    std::uint8_t green { 0 };
    std::uint8_t blue { 0 };
    std::uint8_t alpha { 255 };
};

// One window the shell creates. Sizes are logical pixels; unset optionals and
// the flags' values below are the shell's defaults.
struct WindowConfig {
    std::string label;
    std::string url;
    std::string title;
    double width { 800 };
    double height { 600 };
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<double> x;
    std::optional<double> y;
    bool create { true };
    bool center { false };
    bool resizable { true };
    bool maximizable { true };
    bool minimizable { true };
    bool closable { true };
    bool decorations { true };
    bool shadow { true };
    bool visible { true };
    bool focus { true };
    bool focusable { true };
    bool fullscreen { false };
    bool maximized { false };
    bool transparent { false };
    bool always_on_top { false };
    bool always_on_bottom { false };
    bool skip_taskbar { false };
    bool content_protected { false };
    bool drag_drop_enabled { true };
    bool zoom_hotkeys_enabled { false };
    bool browser_extensions_enabled { false };
    bool incognito { false };
    bool use_https_scheme { false };
    bool general_autofill_enabled { true };
    std::optional<bool> devtools;
    std::optional<Theme> theme;
    std::optional<Rgba> background_color;
    std::optional<std::string> user_agent;
    std::optional<std::string> proxy_url;
    std::optional<std::string> additional_browser_args;
    std::optional<std::string> data_directory;
};

// Plain: page calls go straight to the bridge, no isolation frame.
enum class SecurityPattern { Plain, Isolation };

// How the web engine is found; only the fixed-runtime mode touches the
// engine's environment at start-up.
enum class WebEngineInstallMode { Installed, FixedRuntime };

struct SecurityConfig {
    // No policy header is sent and pages are not rewritten when these are unset.
    std::optional<std::string> content_security_policy;
    std::optional<std::string> dev_content_security_policy;
    SecurityPattern pattern { SecurityPattern::Plain };
};

struct ShellConfig {
    // The desktop bridge object is added to every page before its scripts run.
    bool global_bridge_object { true };
    SecurityConfig security;
    WebEngineInstallMode web_engine_install_mode { WebEngineInstallMode::Installed };
    std::optional<std::string> fixed_runtime_path;
};

struct UpdaterConfig {
    // HTTPS addresses of the release manifest (latest.json).
    std::vector<std::string> endpoints;
    // base64 of a minisign public-key file (comment line, then key line).
    std::string public_key;
};

// Checks a release-manifest address: it must be an https:// URL with a host.
Result<void> check_updater_endpoint(std::string_view endpoint);

// The updater settings from the build, checked: one HTTPS endpoint and a
// non-empty key.
Result<UpdaterConfig> make_updater_config(std::string_view endpoint, std::string_view public_key);

struct PackageInfo {
    std::string name;
    std::string version;
    std::string authors;
    std::string description;
};

// A raw image: width × height pixels, RGBA, 8 bits per channel, rows top down.
struct Icon {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::span<std::uint8_t const> rgba;
};

// The icon the shell gives to windows without their own (32 × 32).
Icon default_window_icon();

// Settings that only steer building and packaging (not read at run time).
struct BuildSettings {
    std::string frontend_dist;
    std::string dev_url;
    std::vector<std::string> package_icons;
};

struct AppConfig {
    AppIdentity identity;
    std::vector<WindowConfig> windows;
    ShellConfig shell;
    UpdaterConfig updater;
    BuildSettings build;
};

// The configuration as compiled in, with the window "main".
Result<AppConfig> compiled_config();

// The update endpoint and public key this program was built with.
std::string_view built_updater_endpoint();
std::string_view built_updater_public_key();

}
