// The station pages hand these files to useStationManifest; an app installed from one must
// open full screen on its own station, which is what makes it count as locked down.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

const read = (name: string) => JSON.parse(readFileSync(new URL(`../../app/public/${name}`, import.meta.url), "utf8")) as Record<string, unknown>;

describe("station manifests", () => {
  it.each([
    ["kiosk.webmanifest", "/kiosk", "Korvane Kiosk", "Kiosk", "#FFFFFF"],
    ["display.webmanifest", "/display", "Korvane Customer Display", "Customer Display", "#020617"],
  ])("%s installs %s as a full-screen app", (file, path, name, shortName, background) => {
    const manifest = read(file);
    expect(manifest).toMatchObject({
      id: path,
      start_url: path,
      scope: path,
      name,
      short_name: shortName,
      display: "fullscreen",
      display_override: ["fullscreen", "standalone"],
      orientation: "any",
      theme_color: "#46604F",
      background_color: background,
    });
    expect(manifest.icons).toEqual([
      { src: "/icon-192.png", sizes: "192x192", type: "image/png", purpose: "any maskable" },
      { src: "/icon-512.png", sizes: "512x512", type: "image/png", purpose: "any maskable" },
    ]);
  });
});
