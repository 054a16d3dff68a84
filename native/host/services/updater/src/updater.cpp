#include <korvane/updater/minisign.hpp>
#include <korvane/updater/updater.hpp>

#include <nlohmann/json.hpp>

#include <cctype>

namespace korvane::updater {

Result<void> check_settings(UpdaterSettings const& settings)
{
    if (settings.endpoints.empty())
        return make_error(std::string(no_endpoints_text));
    for (auto const& endpoint : settings.endpoints) {
        constexpr std::string_view scheme = "https://";
        bool secure = endpoint.size() > scheme.size();
        for (std::size_t i = 0; secure && i < scheme.size(); ++i)
            secure = static_cast<char>(std::tolower(static_cast<unsigned char>(endpoint[i]))) == scheme[i];
        if (!secure)
            return make_error(std::string(insecure_endpoint_text));
    }
    return {};
}

Result<std::optional<Update>> check(UpdaterSettings const& settings, HttpClient& http)
{
    auto current = parse_release_version(settings.current_version);
    if (!current)
        return make_error(current.error());

    std::optional<std::string> last_error;
    std::optional<RemoteRelease> release;
    for (auto const& endpoint : settings.endpoints) {
        auto const url = fill_endpoint(endpoint, settings.current_version, settings.target);
        auto response = http.get(url, "application/json", {});
        if (!response) {
            last_error = response.error();
            continue;
        }
        if (response->status == 204)
            return std::optional<Update> {};
        if (response->status < 200 || response->status > 299)
            continue;
        auto json = nlohmann::json::parse(response->body.begin(), response->body.end(), nullptr, false);
        if (json.is_discarded())
            return make_error("error decoding response body: the release manifest is not valid JSON");
        auto parsed = parse_remote_release(json);
        if (!parsed) {
            last_error = parsed.error();
            continue;
        }
        release = std::move(*parsed);
        break;
    }
    if (!release) {
        if (last_error)
            return make_error(*last_error);
        return make_error(std::string(no_valid_release_text));
    }
    return decide_update(*release, *current, settings.current_version, target_keys(settings.target));
}

std::string download_status_text(long status)
{
    return "`Download request failed with status: " + status_text(status) + "`";
}

Result<void> download_and_install(Update const& update, UpdaterSettings const& settings, HttpClient& http,
    Installer& installer, DownloadProgress const& progress)
{
    auto response = http.get(update.package.url, "application/octet-stream", progress);
    if (!response)
        return make_error(response.error());
    if (response->status < 200 || response->status > 299)
        return make_error(download_status_text(response->status));

    auto signature = minisign::decode_signature(update.package.signature);
    if (!signature)
        return make_error(signature.error());
    auto key = minisign::decode_public_key(settings.public_key);
    if (!key)
        return make_error(key.error());
    if (auto verified = minisign::verify(*key, *signature, response->body); !verified)
        return verified;

    return installer.install(response->body);
}

Prompt update_prompt(Update const& update)
{
    return Prompt { std::string(prompt_title), prompt_message(update.version, update.current_version),
        std::string(prompt_accept), std::string(prompt_cancel) };
}

Result<RoutineOutcome> run_update_routine(UpdaterSettings const& settings, RoutineDependencies const& dependencies)
{
    // The updater is obtained anew on every run; nothing is cached.
    if (auto ready = check_settings(settings); !ready)
        return make_error(ready.error());

    auto found = check(settings, dependencies.http);
    if (!found)
        return make_error(found.error());
    if (!*found)
        return RoutineOutcome::NoUpdate;

    auto answer = dependencies.ask(update_prompt(**found));
    if (!answer)
        return make_error(answer.error());
    if (!*answer)
        return RoutineOutcome::Postponed;

    if (auto installed = download_and_install(**found, settings, dependencies.http, dependencies.installer); !installed)
        return make_error(installed.error());
    return RoutineOutcome::InstallerStarted;
}

}
