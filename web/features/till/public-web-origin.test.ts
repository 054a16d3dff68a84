import { describe, expect, it } from "vitest";
import { FALLBACK_PUBLIC_WEB_ORIGIN, getPublicWebOrigin } from "./public-web-origin";

describe("getPublicWebOrigin", () => {
  it.each<[string, Parameters<typeof getPublicWebOrigin>[0], string]>([
    ["the setting, reduced to scheme and host", { setting: " https://till.example.com/app/ ", pageOrigin: "http://127.0.0.1:5173" }, "https://till.example.com"],
    ["the setting inside the desktop host", { setting: "https://till.example.com", pageOrigin: "korvane://localhost", desktop: true }, "https://till.example.com"],
    ["the page's own origin in a browser", { setting: "", pageOrigin: "https://shop.example.org" }, "https://shop.example.org"],
    ["not the host's internal origin", { pageOrigin: "korvane://localhost", desktop: true }, FALLBACK_PUBLIC_WEB_ORIGIN],
    ["not an http page origin inside the host either", { pageOrigin: "http://korvane.localhost", desktop: true }, FALLBACK_PUBLIC_WEB_ORIGIN],
    ["not a setting that is no web address", { setting: "javascript:alert(1)", pageOrigin: "https://shop.example.org" }, "https://shop.example.org"],
    ["the fallback with nothing known", { setting: undefined, pageOrigin: null }, FALLBACK_PUBLIC_WEB_ORIGIN],
  ])("uses %s", (_name, sources, expected) => {
    expect(getPublicWebOrigin(sources)).toBe(expected);
  });
});
