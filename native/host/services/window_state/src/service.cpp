/*
 * Connects a store of window records to the shell as a service and answers page commands about it.
 * One shared state, built in make_service, is held by the handlers: starting loads the file into
 * the store, a new window is restored from it, window events keep its record current, and exit
 * writes the table back. Page calls travel from the injected script through on_command to
 * answer_command, which checks the arguments before touching the store and answers the responder
 * once on each path. The start handler has to run first, because it sets the identifier from which
 * the file path is built.
 */
#include <korvane/shell/shell.hpp>
#include <korvane/window_state/service.hpp>

#include <optional>

namespace korvane::window_state {

namespace {

struct ServiceState {
    ServiceParts parts;
    WindowStateStore store;
    // Empty until on_start fills it, so no file path should be asked for before then.
    std::string identifier;
};

// Only builds the path and does not look whether the file exists. Fails when no folder lookup was
// supplied or when the lookup itself fails, so callers must be ready to go without a file.
Result<std::filesystem::path> state_file_path(ServiceState const& state)
{
    if (!state.parts.folders)
        return make_error("the configuration folder is not known");
    auto folder = state.parts.folders->config_folder(state.identifier);
    if (!folder)
        return make_error(folder.error());
    return *folder / state_file_name;
}

std::string invalid_argument(std::string_view key, std::string_view command, std::string_view reason)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// The optional `flags` argument: 63 when absent, an error text when it is not
// a set of the six flags.
Result<StateFlags> read_flags(Json const& arguments, std::string_view command)
{
    auto found = arguments.find("flags");
    if (found == arguments.end() || found->is_null())
        return flags::all;
    // The JSON type counts unsigned numbers as integers too, and a non-negative value may still be
    // stored as signed, so the sign is tested separately. Thus 5 passes, while -1, 5.0 and "5" are
    // refused.
    if (!found->is_number_integer() || (!found->is_number_unsigned() && found->get<std::int64_t>() < 0))
        return make_error(invalid_argument("flags", command, "expected an unsigned integer"));
    auto const value = found->get<std::uint64_t>();
    // With six flags the largest valid set is 63, so 64 is refused. 0 is valid and selects
    // nothing.
    if (value > flags::all)
        return make_error("Invalid state flags bits: " + std::to_string(value));
    return static_cast<StateFlags>(value);
}

// Expects one of the three names let through by on_command: whatever is not "filename" or
// "restore_state" is handled as a save.
void answer_command(ServiceState& state, shell::App& app, std::string_view command, Invocation& invocation)
{
    static Json const no_arguments = Json::object();
    auto const* json = std::get_if<Json>(&invocation.payload);
    // A payload that is not a JSON object counts as one without arguments, so the defaults apply
    // instead of an error.
    auto const& arguments = json && json->is_object() ? *json : no_arguments;
    auto& responder = invocation.responder;

    if (command == "filename") {
        responder.resolve(state_file_name);
        return;
    }
    auto flags = read_flags(arguments, command);
    if (!flags) {
        responder.reject(flags.error());
        return;
    }
    if (command == "restore_state") {
        // Without a label the calling window restores itself.
        std::string label = invocation.window_label;
        // Unlike `flags`, a label given as null is refused: only leaving the key out selects the
        // calling window.
        if (auto found = arguments.find("label"); found != arguments.end()) {
            if (!found->is_string()) {
                responder.reject(invalid_argument("label", command, "expected a string"));
                return;
            }
            label = found->get<std::string>();
        }
        auto* window = app.window(label);
        if (!window) {
            responder.reject("Couldn't find window with label: " + label);
            return;
        }
        auto done = state.store.restore(*window, *flags);
        done ? responder.resolve(nullptr) : responder.reject(done.error());
        return;
    }
    // save_window_state
    auto path = state_file_path(state);
    if (!path) {
        responder.reject(path.error());
        return;
    }
    // The flags limit what is read afresh from the windows. The whole table is written all the
    // same, with the other fields as last recorded.
    auto done = state.store.save([&app](std::string const& label) { return app.window(label); }, *flags, *path);
    done ? responder.resolve(nullptr) : responder.reject(done.error());
}

}

ServiceParts default_service_parts() { return { std::shared_ptr<KnownFolders const>(make_known_folders()) }; }

std::string page_script()
{
    // Runs in the page and does nothing when the bridge is absent or already has its own
    // `windowState`. An undefined `flags` is left out of the arguments, so the host's default of
    // 63 applies. Flags combine by adding: size and maximised are 1 + 4 = 5.
    return R"JS((function () {
  "use strict";
  var bridge = window.__KORVANE__;
  if (!bridge || Object.prototype.hasOwnProperty.call(bridge, "windowState")) return;
  function call(command, args) { return bridge.core.invoke("plugin:window-state|" + command, args || {}); }
  function withFlags(args, flags) { if (flags !== undefined) args.flags = flags; return args; }
  var StateFlags = Object.freeze({ SIZE: 1, POSITION: 2, MAXIMIZED: 4, VISIBLE: 8, DECORATIONS: 16, FULLSCREEN: 32, ALL: 63 });
  Object.defineProperty(bridge, "windowState", { enumerable: true, value: Object.freeze({
    StateFlags: StateFlags,
    filename: function () { return call("filename"); },
    restoreState: function (label, flags) { return call("restore_state", withFlags({ label: label }, flags)); },
    restoreStateCurrent: function (flags) { return call("restore_state", withFlags({}, flags)); },
    saveWindowState: function (flags) { return call("save_window_state", withFlags({}, flags)); }
  }) });
})();
)JS";
}

shell::Service make_service(ServiceParts parts)
{
    // Each handler below holds a copy of this pointer, so the state lives as long as the last of
    // them.
    auto state = std::make_shared<ServiceState>();
    state->parts = std::move(parts);

    shell::Service service;
    service.name = "window-state";
    service.page_scripts.push_back(page_script());
    // Loaded before any window exists; a missing or broken file is no error.
    service.on_start = [state](shell::App& app) -> Result<shell::StartOutcome> {
        state->identifier = app.identity().identifier;
        // Has to happen before windows are recorded, since replace_table drops the whole earlier
        // table. Without a path the table stays as it is.
        if (auto path = state_file_path(*state))
            state->store.replace_table(load_state_file(*path));
        return shell::StartOutcome::Continue;
    };
    service.on_window_created = [state](shell::App&, shell::Window& window) { state->store.window_created(window); };
    service.on_window_event = [state](shell::App&, shell::Window& window, shell::WindowEvent const& event) {
        state->store.window_event(window, event, flags::all);
    };
    service.on_exit = [state](shell::App& app) {
        auto path = state_file_path(*state);
        if (!path)
            return;
        // Nobody is left to tell at exit: a failed save keeps the old file.
        (void)state->store.save([&app](std::string const& label) { return app.window(label); }, flags::all, *path);
    };
    service.on_command = [state](shell::App& app, std::string_view command, Invocation& invocation) {
        // Returning false leaves the responder untouched for a command that is not ours.
        if (command != "filename" && command != "restore_state" && command != "save_window_state")
            return false;
        answer_command(*state, app, command, invocation);
        return true;
    };
    return service;
}

}
