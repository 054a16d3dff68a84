/*
 * Takes an update from the endpoint lookup to the start of the installer, as a chain of callbacks.
 * The routine checks the settings, walks the endpoints for a manifest, asks the user, then
 * downloads the package, verifies its signature and hands it to the installer. A failure at one
 * endpoint may move the walk on to the next; a failure in a later step ends the routine through
 * the done callback. State that must outlive a call is copied or shared into the callbacks.
 */
#include <korvane/updater/minisign.hpp>
#include <korvane/updater/updater.hpp>

#include <nlohmann/json.hpp>

#include <cctype>

namespace korvane::updater {

namespace {

// The endpoints of one check, tried in order until one gives a manifest.
struct EndpointWalk : std::enable_shared_from_this<EndpointWalk> {
    UpdaterSettings settings;
    SemanticVersion current;
    std::shared_ptr<HttpClient> http;
    CheckDone done;
    // Set by a failed request or an unusable manifest, but not by a bad status. If the first
    // endpoint times out and the second answers 404, the walk ends with the timeout; if both
    // answer 404, it ends with the general text.
    std::optional<std::string> last_error;

    void next(std::size_t index)
    {
        if (index >= settings.endpoints.size()) {
            if (last_error)
                return done(make_error(*last_error));
            return done(make_error(std::string(no_valid_release_text)));
        }
        auto const url = fill_endpoint(settings.endpoints[index], settings.current_version, settings.target);
        // An address that is not a URL is a fault of the settings, not of the
        // network: the check ends at once with the parser's message.
        if (auto valid = check_url(url); !valid)
            return done(make_error(valid.error()));
        // The callback's shared pointer keeps the walk alive until the answer comes, so a walk
        // must be owned by a shared_ptr before next() is called.
        http->get(url, "application/json", {}, [self = shared_from_this(), index](Result<HttpResponse> response) {
            self->answered(index, std::move(response));
        });
    }

    void answered(std::size_t index, Result<HttpResponse> response)
    {
        if (!response) {
            last_error = response.error();
            return next(index + 1);
        }
        // 204 means no update and ends the walk even if endpoints remain. It must be tested before
        // the range below, which would let its empty body through to the JSON parser.
        if (response->status == 204)
            return done(std::optional<Update> {});
        if (response->status < 200 || response->status > 299)
            return next(index + 1);
        // The last argument turns exceptions off, so bad JSON comes back as a discarded value.
        auto json = nlohmann::json::parse(response->body.begin(), response->body.end(), nullptr, false);
        if (json.is_discarded())
            return done(make_error(std::string("error decoding response body: the release manifest is not valid JSON")));
        auto parsed = parse_remote_release(json);
        if (!parsed) {
            last_error = parsed.error();
            return next(index + 1);
        }
        done(decide_update(*parsed, current, settings.current_version, target_keys(settings.target)));
    }
};

void run(Work const& work, std::function<void()> job)
{
    // An empty Work means the job runs at once on the calling thread; calling an empty
    // std::function would throw.
    if (work)
        work(std::move(job));
    else
        job();
}

}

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

void check(UpdaterSettings const& settings, std::shared_ptr<HttpClient> http, CheckDone done)
{
    auto current = parse_release_version(settings.current_version);
    if (!current)
        return done(make_error(current.error()));
    auto walk = std::make_shared<EndpointWalk>();
    walk->settings = settings;
    walk->current = std::move(*current);
    walk->http = std::move(http);
    walk->done = std::move(done);
    walk->next(0);
}

std::string download_status_text(long status)
{
    return "`Download request failed with status: " + status_text(status) + "`";
}

void download_and_install(Update const& update, UpdaterSettings const& settings, std::shared_ptr<HttpClient> http,
    std::shared_ptr<Installer> installer, Work work, std::function<void(Result<void>)> done, DownloadProgress progress)
{
    // Holds copies of the signature and key texts, because the references passed in may be gone
    // when the download ends. Both are decoded only then, so a malformed key shows up after the
    // download.
    auto verify_and_install = [signature_text = update.package.signature, key_text = settings.public_key, installer,
                                  done](std::vector<std::uint8_t> const& package) -> void {
        auto signature = minisign::decode_signature(signature_text);
        if (!signature)
            return done(make_error(signature.error()));
        auto key = minisign::decode_public_key(key_text);
        if (!key)
            return done(make_error(key.error()));
        if (auto verified = minisign::verify(*key, *signature, package); !verified)
            return done(verified);
        done(installer->install(package));
    };
    http->get(update.package.url, "application/octet-stream", std::move(progress),
        [work = std::move(work), verify_and_install, done, http](Result<HttpResponse> response) {
            if (!response)
                return done(make_error(response.error()));
            if (response->status < 200 || response->status > 299)
                return done(make_error(download_status_text(response->status)));
            // Shared because std::function copies its callable: copies of the job then share one
            // buffer instead of duplicating the package.
            auto package = std::make_shared<std::vector<std::uint8_t>>(std::move(response->body));
            run(work, [verify_and_install, package] { verify_and_install(*package); });
        });
}

Prompt update_prompt(Update const& update)
{
    return Prompt { std::string(prompt_title), prompt_message(update.version, update.current_version),
        std::string(prompt_accept), std::string(prompt_cancel) };
}

void run_update_routine(UpdaterSettings const& settings, RoutineDependencies dependencies,
    std::function<void(Result<RoutineOutcome>)> done)
{
    // The updater is obtained anew on every run; nothing is cached.
    if (auto ready = check_settings(settings); !ready)
        return done(make_error(ready.error()));

    // Copied out first, since the call below moves dependencies into its callback and the order in
    // which arguments are evaluated is not fixed.
    auto http = dependencies.http;
    check(settings, http, [settings, dependencies = std::move(dependencies), done](Result<std::optional<Update>> found) {
        if (!found)
            return done(make_error(found.error()));
        if (!*found)
            return done(RoutineOutcome::NoUpdate);
        auto update = std::move(**found);
        dependencies.ask(update_prompt(update), [settings, dependencies, done, update](Result<bool> answer) {
            if (!answer)
                return done(make_error(answer.error()));
            if (!*answer)
                return done(RoutineOutcome::Postponed);
            download_and_install(update, settings, dependencies.http, dependencies.installer, dependencies.work,
                [done](Result<void> installed) {
                    if (!installed)
                        return done(make_error(installed.error()));
                    // Reports that install() succeeded in starting the installer, not that the
                    // installation has finished.
                    done(RoutineOutcome::InstallerStarted);
                });
        });
    });
}

}
