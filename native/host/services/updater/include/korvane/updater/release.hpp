#pragma once

// Reading a release manifest and deciding what it offers this program:
// version order, the target keys, the package entry. Pure functions; the
// texts of their failures are the ones the update checks report.

#include <korvane/config/app_config.hpp>
#include <korvane/result.hpp>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::updater {

using config::SemanticVersion;

// A release version as the manifest writes it: leading "v" characters are
// dropped before parsing ("v2.6.0" reads as 2.6.0).
Result<SemanticVersion> parse_release_version(std::string_view text);

// Semantic-version order: major, minor, patch, then pre-release (a version
// without one is greater), then build metadata (none sorts first).
// Returns <0, 0 or >0.
int compare_versions(SemanticVersion const& left, SemanticVersion const& right);

// "2.6.0-beta.1+7": the text form, without a "v".
std::string version_text(SemanticVersion const& version);

// Checks an RFC 3339 date-time ("2026-01-31T09:30:00Z", "...+05:30",
// fractional seconds allowed). The error is the parser's message.
Result<void> check_rfc3339(std::string_view text);

// What this program is on the release server: the words that fill the
// address placeholders and make the target keys.
struct TargetInfo {
    std::string os;                        // "windows", "linux"
    std::string arch;                      // "x86_64"
    std::optional<std::string> bundle;     // "nsis"; none when the kind is unknown
};

// The target of this build, chosen when it is compiled: Windows with the
// NSIS marker, or Linux, whose installer script has no kind of its own. A
// build never asks for another platform's packages.
TargetInfo build_target();

// The installer-kind marker in the program file: the text
// "KORVANE-INSTALLER-KIND:" followed by a field of `installer_kind_field_size`
// bytes that the packaging step (scripts/mark-installer-kind.mjs) overwrites
// with the kind ("nsis"), NUL-padded. Unpackaged builds hold "unknown" there.
inline constexpr std::size_t installer_kind_field_size = 16;

// The kind that a marker field names, or none for "unknown", an empty field
// or anything that is not a lower-case word.
std::optional<std::string> read_installer_kind(std::string_view field);

// The kind written into this program file.
std::optional<std::string> marked_installer_kind();

// The keys tried in order: os-arch-bundle (skipped when no bundle kind is
// known), then os-arch.
std::vector<std::string> target_keys(TargetInfo const& target);

// Fills "{{current_version}}", "{{target}}", "{{arch}}", "{{bundle_type}}"
// (also with percent-encoded braces) in an endpoint address.
std::string fill_endpoint(std::string_view endpoint, std::string_view current_version, TargetInfo const& target);

struct ReleasePackage {
    std::string url;
    std::string signature;
};

struct RemoteRelease {
    SemanticVersion version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    // Static form: target key -> package. Dynamic form: `dynamic` serves all.
    std::optional<std::vector<std::pair<std::string, ReleasePackage>>> platforms;
    std::optional<ReleasePackage> dynamic;
};

// Reads a manifest object. Fails with the reader's message for a missing or
// mistyped key, an unparsable version or publication date, or a dynamic
// manifest without `url` or `signature`.
Result<RemoteRelease> parse_remote_release(nlohmann::json const& json);

struct FoundPackage {
    std::string target_key; // empty in the dynamic form
    ReleasePackage package;
};

// The package for this program: the first of `keys` present in the static
// form, or the dynamic entry. Fails with the fallback-platforms text.
Result<FoundPackage> find_package(RemoteRelease const& release, std::vector<std::string> const& keys);

// "None of the fallback platforms `["a", "b"]` were found in the response `platforms` object"
std::string fallback_platforms_text(std::vector<std::string> const& keys);

// An update the user may be offered.
struct Update {
    std::string version;         // the release's version, without "v"
    std::string current_version;
    ReleasePackage package;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string target_key;
};

// The package is looked up before the versions decide, so a manifest with no
// entry for this program fails even when it offers nothing newer. Returns
// nothing when the release is not newer than `current` (no downgrades).
Result<std::optional<Update>> decide_update(RemoteRelease const& release, SemanticVersion const& current,
    std::string_view current_text, std::vector<std::string> const& keys);

// The update prompt.
inline constexpr std::string_view prompt_title = "Update available";
inline constexpr std::string_view prompt_accept = "Install now";
inline constexpr std::string_view prompt_cancel = "Later";
// "Korvane POS {new} is available (you have {current}).\nInstall and restart now?"
std::string prompt_message(std::string_view new_version, std::string_view current_version);

}
