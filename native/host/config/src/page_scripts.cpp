// The page scripts of the log and update services: they give the desktop
// bridge its `log` and `updater` members. The program registers no log
// service and the window's access table grants none of its commands, so every
// call through `log` is refused; the page application calls neither.

#include <korvane/config/app_context.hpp>

namespace korvane::config {

namespace {

constexpr char const* log_script = R"JS((function () {
  "use strict";
  var bridge = window.__KORVANE__;
  if (!bridge || !bridge.core || Object.prototype.hasOwnProperty.call(bridge, "log")) return;
  var levels = { trace: 1, debug: 2, info: 3, warn: 4, error: 5 };
  function at(level) {
    return function (message, options) {
      var args = { level: levels[level], message: String(message) };
      if (options && typeof options === "object" && options.keyValues) args.keyValues = options.keyValues;
      return bridge.core.invoke("plugin:log|log", args);
    };
  }
  Object.defineProperty(bridge, "log", { enumerable: true, value: Object.freeze({
    trace: at("trace"), debug: at("debug"), info: at("info"), warn: at("warn"), error: at("error")
  }) });
})();
)JS";

constexpr char const* updater_script = R"JS((function () {
  "use strict";
  var bridge = window.__KORVANE__;
  if (!bridge || !bridge.core || Object.prototype.hasOwnProperty.call(bridge, "updater")) return;
  function call(command) {
    return function (options) { return bridge.core.invoke("plugin:updater|" + command, options || {}); };
  }
  Object.defineProperty(bridge, "updater", { enumerable: true, value: Object.freeze({
    check: call("check"), download: call("download"), install: call("install"),
    downloadAndInstall: call("download_and_install")
  }) });
})();
)JS";

}

std::vector<PageScript> service_page_scripts()
{
    return { { "log", log_script }, { "updater", updater_script } };
}

}
