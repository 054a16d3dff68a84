/*
 * Builds the host's configuration from compiled-in constants and build settings, checking the
 * parts that can be malformed. compiled_config() is the entry point: it parses the version text,
 * checks the update settings through make_updater_config(), and only then fills in the AppConfig.
 * A failed check comes back as an error Result with no partial configuration. There is no shared
 * mutable state, so repeated calls give equal results.
 */
#include <korvane/config/app_config.hpp>

#include "build_settings.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace korvane::config {

namespace {

// compiled_config() parses the version text each time it runs, so a value that is not a semantic
// version makes the whole configuration fail.
constexpr std::string_view product_name = "Korvane POS";
constexpr std::string_view version_text = "2.5.3";
constexpr std::string_view identifier = "com.korvane.pos";

bool is_identifier_text(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
    });
}

// from_chars stops at the first non-digit, so the end pointer must reach the end of the text:
// "12a" is refused, and so are "01", an empty part and a number too large for 64 bits. A lone "0"
// is allowed. The full text is passed only for the error message.
Result<std::uint64_t> parse_number(std::string_view text, std::string_view full)
{
    std::uint64_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc {} || end != text.data() + text.size() || (text.size() > 1 && text.front() == '0'))
        return make_error("not a semantic version: " + std::string(full));
    return value;
}

WindowConfig main_window()
{
    WindowConfig window;
    window.label = "main";
    window.url = "index.html";
    window.title = std::string(product_name);
    window.width = 1280;
    window.height = 800;
    window.min_width = 1024;
    window.min_height = 640;
    // Everything else stays at the defaults of WindowConfig: created at start,
    // placed by the system, not centred, resizable with no largest size,
    // decorated, visible and focused, zoom keys and extensions off, profile
    // kept between runs, plain-HTTP internal origin, autofill on.
    return window;
}

}

Result<SemanticVersion> parse_semantic_version(std::string_view text)
{
    SemanticVersion version;
    std::string_view rest = text;
    // The build part is cut off before the dash is looked for, because it may contain dashes
    // itself. In "1.2.3+a-b" a search for the dash first would split inside the build text.
    if (auto const plus = rest.find('+'); plus != std::string_view::npos) {
        version.build = std::string(rest.substr(plus + 1));
        rest = rest.substr(0, plus);
        if (version.build.empty() || !is_identifier_text(version.build))
            return make_error("not a semantic version: " + std::string(text));
    }
    // Splits at the first dash, so later ones stay in the pre-release: "1.0.0-rc-1" gives "rc-1".
    if (auto const dash = rest.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(rest.substr(dash + 1));
        rest = rest.substr(0, dash);
        if (version.pre_release.empty() || !is_identifier_text(version.pre_release))
            return make_error("not a semantic version: " + std::string(text));
    }
    std::uint64_t* const parts[] = { &version.major, &version.minor, &version.patch };
    for (std::size_t index = 0; index < 3; ++index) {
        std::size_t const dot = rest.find('.');
        bool const last = index == 2;
        if (last != (dot == std::string_view::npos))
            return make_error("not a semantic version: " + std::string(text));
        auto number = parse_number(rest.substr(0, dot), text);
        if (!number)
            return make_error(number.error());
        *parts[index] = *number;
        rest = last ? std::string_view {} : rest.substr(dot + 1);
    }
    return version;
}

Result<void> check_updater_endpoint(std::string_view endpoint)
{
    constexpr std::string_view scheme = "https://";
    bool const secure = endpoint.size() > scheme.size()
        && std::equal(scheme.begin(), scheme.end(), endpoint.begin(),
            [](char expected, char actual) { return expected == std::tolower(static_cast<unsigned char>(actual)); });
    if (!secure)
        return make_error("The configured updater endpoint must use a secure protocol like `https`.");
    std::string_view const authority = endpoint.substr(scheme.size(), endpoint.find_first_of("/?#", scheme.size()) - scheme.size());
    bool const readable = !authority.empty()
        && std::none_of(endpoint.begin(), endpoint.end(), [](char c) { return std::iscntrl(static_cast<unsigned char>(c)) || c == ' '; });
    if (!readable)
        return make_error("The configured updater endpoint is not a valid address: " + std::string(endpoint));
    return {};
}

Result<UpdaterConfig> make_updater_config(std::string_view endpoint, std::string_view public_key)
{
    if (auto checked = check_updater_endpoint(endpoint); !checked)
        return make_error(checked.error());
    if (public_key.empty())
        return make_error("The updater public key is empty.");
    return UpdaterConfig { { std::string(endpoint) }, std::string(public_key) };
}

std::string_view built_updater_endpoint()
{
    return build::updater_endpoint;
}

std::string_view built_updater_public_key()
{
    return build::updater_public_key;
}

// The version is checked before the updater settings, so if both are bad the version error is the
// one reported.
Result<AppConfig> compiled_config()
{
    auto version = parse_semantic_version(version_text);
    if (!version)
        return make_error(version.error());
    auto updater = make_updater_config(build::updater_endpoint, build::updater_public_key);
    if (!updater)
        return make_error(updater.error());

    AppConfig config;
    // The text and the parsed version come from the same constant, so the two fields agree.
    config.identity = { std::string(product_name), std::string(version_text), std::move(*version), std::string(identifier) };
    config.windows.push_back(main_window());
    config.shell = ShellConfig {};
    config.updater = std::move(*updater);
    config.build = {
        "../dist",
        "http://localhost:3000",
        { "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico" },
    };
    return config;
}

}
