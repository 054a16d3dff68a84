// Runs before the application's scripts so the first paint already has the stored
// colour theme: "light", "dark", or "system" (the default) which follows the device.
(function () {
  var theme = "system";
  try {
    theme = window.localStorage.getItem("korvane_theme") || "system";
  } catch (error) {
    // Storage may be refused; the device's preference still applies.
  }
  var dark = theme === "dark";
  if (theme !== "dark" && theme !== "light") {
    dark = !!(window.matchMedia && window.matchMedia("(prefers-color-scheme: dark)").matches);
  }
  var root = document.documentElement;
  root.classList.toggle("dark", dark);
  root.style.colorScheme = dark ? "dark" : "light";
})();
