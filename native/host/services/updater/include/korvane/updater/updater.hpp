#pragma once

// The update routine the start-up check and the manual command share:
// fetch the manifest, offer a newer release, download, verify and install it.
// Platform services (HTTP, the prompt, the installer) come in as
// dependencies, so the decisions can be driven without a network or a window.

#include <korvane/result.hpp>
#include <korvane/updater/http.hpp>
#include <korvane/updater/installer.hpp>
#include <korvane/updater/release.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane::updater {

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string public_key;       // base64 of the minisign public-key file
    std::string current_version;  // "2.5.3"
    TargetInfo target { build_target() };
};

inline constexpr std::string_view no_endpoints_text = "Updater does not have any endpoints set.";
inline constexpr std::string_view insecure_endpoint_text =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view no_valid_release_text = "Could not fetch a valid release JSON from the remote";

// The updater's own User-Agent: the component and its version.
inline constexpr std::string_view user_agent = "korvane-updater/1.0.0";

// Checks the settings as the update service does when it is set up: at least
// one endpoint, every endpoint https://.
Result<void> check_settings(UpdaterSettings const& settings);

// One exchange with the release server: the update found, or nothing when
// the server says there is none or the release is not newer. `done` runs
// once, on the HTTP client's thread (or inside this call when the check
// fails before any request).
using CheckDone = std::function<void(Result<std::optional<Update>>)>;
void check(UpdaterSettings const& settings, std::shared_ptr<HttpClient> http, CheckDone done);

// Downloads the package into memory, verifies its signature against the
// configured key and hands it to the installer. Nothing is written or
// started when the signature fails. `work` runs the verification and the
// installer step off the HTTP client's thread (empty: on it).
using Work = std::function<void(std::function<void()>)>;
void download_and_install(Update const& update, UpdaterSettings const& settings, std::shared_ptr<HttpClient> http,
    std::shared_ptr<Installer> installer, Work work, std::function<void(Result<void>)> done,
    DownloadProgress progress = {});

// "`Download request failed with status: 404 Not Found`"
std::string download_status_text(long status);

struct Prompt {
    std::string title;
    std::string message;
    std::string accept;
    std::string cancel;
};

// The update prompt for an update found.
Prompt update_prompt(Update const& update);

// Puts the prompt up and returns at once; the answer (true only for the
// accept button) comes later, once.
using Ask = std::function<void(Prompt const&, std::function<void(Result<bool>)> answer)>;

struct RoutineDependencies {
    std::shared_ptr<HttpClient> http;
    Ask ask;
    std::shared_ptr<Installer> installer;
    // Runs CPU and disk work (verification, unpacking, the installer file);
    // empty: where the download ended.
    Work work;
};

enum class RoutineOutcome {
    NoUpdate,        // the routine answers false
    Postponed,       // "Later" or the prompt closed: the routine answers true
    InstallerStarted // the program must end now
};

// check_and_offer_update without the ending: obtains the updater (settings
// checked anew), checks, prompts, and on "Install now" downloads, verifies
// and installs. No step holds a thread while it waits on the network or the
// user; `done` runs once, on whichever thread ended the routine.
void run_update_routine(UpdaterSettings const& settings, RoutineDependencies dependencies,
    std::function<void(Result<RoutineOutcome>)> done);

}
