/*
 * Turns what CoreServices reports into the JSON answers of three built-in services. The entry
 * point at the end picks a handler by service name, and the handler matches the command name. A
 * handler either answers through the invocation's responder and returns true, or returns false
 * with the call untouched. A rejection is an answer too, so failed calls also return true.
 * Commands aimed at one window or web view settle the label first and only then ask the services.
 * Nothing is kept between calls.
 */
#include <korvane/commands/arguments.hpp>
#include <korvane/commands/core_services.hpp>

#include <array>
#include <utility>

namespace korvane::commands {

namespace {

Json to_json(PixelSize size) { return Json { { "width", size.width }, { "height", size.height } }; }
Json to_json(PixelPosition position) { return Json { { "x", position.x }, { "y", position.y } }; }

Json to_json(MonitorFacts const& monitor)
{
    // A monitor without a name still carries the "name" key, with null as its value.
    return Json {
        { "name", monitor.name ? Json(*monitor.name) : Json(nullptr) },
        { "position", to_json(monitor.position) },
        { "size", to_json(monitor.size) },
        { "scaleFactor", monitor.scale_factor },
    };
}

// Dereferencing selects the MonitorFacts overload above, so this does not call itself. No monitor
// becomes JSON null.
Json to_json(std::optional<MonitorFacts> const& monitor) { return monitor ? to_json(*monitor) : Json(nullptr); }

bool answer_app(std::string_view command, Invocation& invocation, CoreServices const& services)
{
    // Deferred so that app_facts is asked only once a command name has matched; an unknown name
    // returns false without touching the services.
    auto const facts = [&] { return services.app_facts(); };
    if (command == "name")
        invocation.responder.resolve(facts().name);
    else if (command == "version")
        invocation.responder.resolve(facts().version);
    else if (command == "identifier")
        invocation.responder.resolve(facts().identifier);
    else if (command == "shell_version")
        invocation.responder.resolve(facts().shell_version);
    else if (command == "bundle_type") {
        // Kept by value because the AppFacts it comes from is a temporary that ends with this
        // statement.
        auto const bundle = facts().bundle_type;
        invocation.responder.resolve(bundle ? Json(*bundle) : Json(nullptr));
    } else if (command == "supports_multiple_windows")
        invocation.responder.resolve(true);
    else
        return false;
    return true;
}

// The window or web view a command acts on: the one the page names, else its own.
Result<std::string> target_label(Invocation const& invocation, std::string_view command, std::string const& own)
{
    // Only an absent or null label falls back to the caller's own. An empty text is a label like
    // any other and is looked up as such, and a number is an error.
    auto label = read_optional_text(invocation.payload, command, "label");
    if (!label)
        return make_error(label.error());
    return label->value_or(own);
}

using FlagField = bool WindowFacts::*;
// The array size must equal the number of rows. A larger size would add entries with an empty name
// and a null member pointer, which window_fact would then match against.
constexpr std::array<std::pair<std::string_view, FlagField>, 12> window_flags { {
    { "is_always_on_top", &WindowFacts::always_on_top },
    { "is_closable", &WindowFacts::closable },
    { "is_decorated", &WindowFacts::decorated },
    { "is_enabled", &WindowFacts::enabled },
    { "is_focused", &WindowFacts::focused },
    { "is_fullscreen", &WindowFacts::fullscreen },
    { "is_maximizable", &WindowFacts::maximizable },
    { "is_maximized", &WindowFacts::maximized },
    { "is_minimizable", &WindowFacts::minimizable },
    { "is_minimized", &WindowFacts::minimized },
    { "is_resizable", &WindowFacts::resizable },
    { "is_visible", &WindowFacts::visible },
} };

// Whether a value comes back depends on the command name alone, never on the facts. answer_window
// relies on this to test a name before it has any facts.
std::optional<Json> window_fact(std::string_view command, WindowFacts const& facts)
{
    for (auto const& [name, field] : window_flags)
        if (command == name)
            return Json(facts.*field);
    if (command == "title")
        return Json(facts.title);
    if (command == "inner_size")
        return to_json(facts.inner_size);
    if (command == "outer_size")
        return to_json(facts.outer_size);
    if (command == "inner_position")
        return to_json(facts.inner_position);
    if (command == "outer_position")
        return to_json(facts.outer_position);
    if (command == "scale_factor")
        return Json(facts.scale_factor);
    // An unknown theme gives an optional that holds JSON null, which is an answer; only nullopt
    // means that the command is not known here.
    if (command == "theme")
        return facts.theme ? Json(*facts.theme == Theme::Dark ? "dark" : "light") : Json(nullptr);
    if (command == "current_monitor")
        return to_json(facts.current_monitor);
    return std::nullopt;
}

// The left and top edges belong to the monitor, the right and bottom edges do not, so side-by-side
// monitors never both claim a point. With a monitor at x 0 and width 1920, 1919.5 is inside and
// 1920 falls to the neighbour.
bool contains(MonitorFacts const& monitor, double x, double y)
{
    // Converted to double before the sums below: adding a signed position to an unsigned width
    // directly would wrap for monitors left of or above the origin. Here -1920 + 1920 gives 0.
    double const left = monitor.position.x;
    double const top = monitor.position.y;
    return x >= left && y >= top && x < left + monitor.size.width && y < top + monitor.size.height;
}

// monitor_from_point {x, y}: the monitor holding that point, or null.
void monitor_from_point(Invocation& invocation, CoreServices const& services)
{
    // Null when the payload is a raw byte body; both keys then count as missing.
    auto const* arguments = std::get_if<Json>(&invocation.payload);
    double coordinates[2] {};
    char const* const keys[2] { "x", "y" };
    // Checks x before y and stops at the first bad one, so a call lacking both hears only about x.
    for (int i = 0; i < 2; ++i) {
        Json const* value = nullptr;
        if (arguments && arguments->is_object()) {
            auto const found = arguments->find(keys[i]);
            if (found != arguments->end())
                value = &*found;
        }
        // A key that is present with JSON null is reported as a wrong type, not as missing.
        // Integers pass as well as fractions.
        if (!value || !value->is_number())
            return invocation.responder.reject(invalid_args_text(keys[i], "monitor_from_point",
                value ? "invalid type: " + describe_json_value(*value) + ", expected f64"
                      : std::string("command monitor_from_point missing required key ") + keys[i]));
        coordinates[i] = value->get<double>();
    }
    // If monitors overlap, the first one listed wins.
    for (auto const& monitor : services.monitors())
        if (contains(monitor, coordinates[0], coordinates[1]))
            return invocation.responder.resolve(to_json(monitor));
    // A point outside every monitor is a normal result, not an error.
    invocation.responder.resolve(nullptr);
}

bool answer_window(std::string_view command, Invocation& invocation, CoreServices& services)
{
    if (command == "get_all_windows") {
        Json labels = Json::array();
        for (auto const& label : services.window_labels())
            labels.push_back(label);
        invocation.responder.resolve(std::move(labels));
        return true;
    }
    if (command == "available_monitors") {
        Json monitors = Json::array();
        for (auto const& monitor : services.monitors())
            monitors.push_back(to_json(monitor));
        invocation.responder.resolve(std::move(monitors));
        return true;
    }
    if (command == "primary_monitor") {
        invocation.responder.resolve(to_json(services.primary_monitor()));
        return true;
    }
    if (command == "monitor_from_point") {
        monitor_from_point(invocation, services);
        return true;
    }

    // The name is tested with default facts, before the label is read. In the other order, an
    // unknown command with a malformed label would be rejected here instead of being left to the
    // caller.
    bool const is_toggle = command == "internal_toggle_maximize";
    if (!is_toggle && !window_fact(command, WindowFacts {}))
        return false;

    auto const label = target_label(invocation, command, invocation.window_label);
    if (!label) {
        invocation.responder.reject(label.error());
        return true;
    }
    if (is_toggle) {
        auto const toggled = services.toggle_maximize(*label);
        if (toggled)
            invocation.responder.resolve(nullptr);
        else
            invocation.responder.reject(toggled.error());
        return true;
    }
    // Fetched only now that the label is settled. The dereference of window_fact below holds
    // because the same name already gave a value in the check above.
    auto const facts = services.window_facts(*label);
    if (!facts)
        invocation.responder.reject(facts.error());
    else
        invocation.responder.resolve(*window_fact(command, *facts));
    return true;
}

bool answer_webview(std::string_view command, Invocation& invocation, CoreServices& services)
{
    if (command == "get_all_webviews") {
        Json list = Json::array();
        for (auto const& webview : services.webviews())
            list.push_back(Json { { "label", webview.label }, { "windowLabel", webview.window_label } });
        invocation.responder.resolve(std::move(list));
        return true;
    }
    // Unknown names leave before the label is read, as in answer_window.
    if (command != "webview_position" && command != "webview_size" && command != "internal_toggle_devtools")
        return false;

    // Falls back to the calling web view's label, not to its window's.
    auto const label = target_label(invocation, command, invocation.webview_label);
    if (!label) {
        invocation.responder.reject(label.error());
        return true;
    }
    if (command == "internal_toggle_devtools") {
        auto const toggled = services.toggle_devtools(*label);
        if (toggled)
            invocation.responder.resolve(nullptr);
        else
            invocation.responder.reject(toggled.error());
        return true;
    }
    // CoreServices offers no lookup of a single web view, so the list is searched and the first
    // match answers.
    for (auto const& webview : services.webviews()) {
        if (webview.label != *label)
            continue;
        // Only two names can reach this point, so whatever is not "webview_size" is the position.
        // A name added to the check above needs its own branch before this line.
        invocation.responder.resolve(command == "webview_size" ? to_json(webview.size) : to_json(webview.position));
        return true;
    }
    invocation.responder.reject("webview not found: " + *label);
    return true;
}

}

// The service is matched exactly and decides alone: "title" is answered under "window" but
// declined under "app".
bool answer_core_command(std::string_view service, std::string_view command, Invocation& invocation, CoreServices& services)
{
    if (service == "app")
        return answer_app(command, invocation, services);
    if (service == "window")
        return answer_window(command, invocation, services);
    if (service == "webview")
        return answer_webview(command, invocation, services);
    return false;
}

}
