// @vitest-environment jsdom
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  LOCKDOWN_ACK_KEY,
  detectStationPlatform,
  getLockdownInstructions,
  requestStationFullscreen,
  setLockdownAcknowledged,
  useIsLockedDown,
} from "./station-lockdown";

const DESKTOP_CHROME = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Safari/537.36";

type MediaListener = () => void;

/** matchMedia answering the given queries as matching, with one shared change list. */
function stubMedia(matching: string[] = []) {
  const listeners = new Set<MediaListener>();
  const matchMedia = vi.fn((query: string) => ({
    matches: matching.includes(query),
    media: query,
    addEventListener: (_type: string, listener: MediaListener) => listeners.add(listener),
    removeEventListener: (_type: string, listener: MediaListener) => listeners.delete(listener),
  }));
  Object.defineProperty(window, "matchMedia", { configurable: true, writable: true, value: matchMedia });
  return { matching, listeners, fire: () => listeners.forEach((listener) => listener()) };
}

function stubAgent(userAgent: string, maxTouchPoints = 0) {
  vi.spyOn(navigator, "userAgent", "get").mockReturnValue(userAgent);
  Object.defineProperty(navigator, "maxTouchPoints", { configurable: true, get: () => maxTouchPoints });
}

function setFullscreenElement(property: "fullscreenElement" | "webkitFullscreenElement", element: Element | null) {
  Object.defineProperty(document, property, { configurable: true, get: () => element });
}

function lockedNow(): boolean {
  const { result, unmount } = renderHook(() => useIsLockedDown());
  const answer = result.current;
  unmount();
  return answer;
}

beforeEach(() => {
  localStorage.clear();
  stubAgent(DESKTOP_CHROME);
  stubMedia();
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  setFullscreenElement("fullscreenElement", null);
  setFullscreenElement("webkitFullscreenElement", null);
  delete (navigator as { standalone?: boolean }).standalone;
  delete (window as { fully?: unknown }).fully;
});

describe("lock-down test", () => {
  it.each<[string, () => void, boolean]>([
    ["a plain browser tab", () => undefined, false],
    ["an element in full screen", () => setFullscreenElement("fullscreenElement", document.body), true],
    ["the prefixed full-screen element", () => setFullscreenElement("webkitFullscreenElement", document.body), true],
    ["a home-screen app on iOS", () => Object.defineProperty(navigator, "standalone", { configurable: true, value: true }), true],
    ["display mode fullscreen", () => stubMedia(["(display-mode: fullscreen)"]), true],
    ["display mode standalone", () => stubMedia(["(display-mode: standalone)"]), true],
    ["the Android web view", () => stubAgent("Mozilla/5.0 (Linux; Android 13; wv) AppleWebKit/537.36 Chrome/124.0 Mobile Safari/537.36"), true],
    ["\"wv\" only inside a longer word", () => stubAgent("Mozilla/5.0 (X11; Linux) wvx/1.0 awv"), false],
    ["the Fully Kiosk Browser", () => Object.defineProperty(window, "fully", { configurable: true, value: {} }), true],
    ["the staff confirmation", () => localStorage.setItem(LOCKDOWN_ACK_KEY, "1"), true],
    ["a stored \"true\"", () => localStorage.setItem(LOCKDOWN_ACK_KEY, "true"), false],
    ["a browser without media queries", () => Object.defineProperty(window, "matchMedia", { configurable: true, value: undefined }), false],
    [
      "storage that throws",
      () => vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
        throw new Error("denied");
      }),
      false,
    ],
  ])("%s", (_name, arrange, expected) => {
    arrange();
    expect(lockedNow()).toBe(expected);
  });

  it("follows full screen, display-mode changes and the confirmation, until unmounted", () => {
    const media = stubMedia();
    const { result, unmount } = renderHook(() => useIsLockedDown());
    expect(result.current).toBe(false);

    setFullscreenElement("fullscreenElement", document.body);
    act(() => void document.dispatchEvent(new Event("fullscreenchange")));
    expect(result.current).toBe(true);
    setFullscreenElement("fullscreenElement", null);
    act(() => void document.dispatchEvent(new Event("webkitfullscreenchange")));
    expect(result.current).toBe(false);

    media.matching.push("(display-mode: standalone)");
    act(() => media.fire());
    expect(result.current).toBe(true);
    media.matching.pop();
    act(() => media.fire());
    expect(result.current).toBe(false);

    act(() => setLockdownAcknowledged(true));
    expect(result.current).toBe(true);
    act(() => setLockdownAcknowledged(false));
    expect(result.current).toBe(false);

    unmount();
    expect(media.listeners.size).toBe(0);
    // Further changes reach nobody: no update of an unmounted hook.
    setFullscreenElement("fullscreenElement", document.body);
    document.dispatchEvent(new Event("fullscreenchange"));
    expect(result.current).toBe(false);
  });
});

describe("setLockdownAcknowledged", () => {
  it("stores \"1\" and removes the key, announcing each change", () => {
    const heard = vi.fn();
    window.addEventListener("korvane:lockdown", heard);
    setLockdownAcknowledged(true);
    expect(localStorage.getItem(LOCKDOWN_ACK_KEY)).toBe("1");
    setLockdownAcknowledged(false);
    expect(localStorage.getItem(LOCKDOWN_ACK_KEY)).toBeNull();
    expect(heard).toHaveBeenCalledTimes(2);
    window.removeEventListener("korvane:lockdown", heard);
  });

  it("still announces when storage refuses the write", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    const heard = vi.fn();
    window.addEventListener("korvane:lockdown", heard);
    expect(() => setLockdownAcknowledged(true)).not.toThrow();
    expect(heard).toHaveBeenCalledTimes(1);
    window.removeEventListener("korvane:lockdown", heard);
  });
});

describe("requestStationFullscreen", () => {
  type Requestable = { requestFullscreen?: unknown; webkitRequestFullscreen?: unknown };
  const root = () => document.documentElement as unknown as Requestable;

  afterEach(() => {
    delete root().requestFullscreen;
    delete root().webkitRequestFullscreen;
  });

  it("asks the root element for full screen without navigation bars", () => {
    const request = vi.fn(() => Promise.resolve());
    root().requestFullscreen = request;
    requestStationFullscreen();
    expect(request).toHaveBeenCalledWith({ navigationUI: "hide" });
  });

  it("uses the prefixed form when the standard one is missing and swallows a refusal", async () => {
    const request = vi.fn(() => Promise.reject(new TypeError("not allowed")));
    root().requestFullscreen = undefined;
    root().webkitRequestFullscreen = request;
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    requestStationFullscreen();
    await new Promise((resolve) => setTimeout(resolve, 0));
    process.off("unhandledRejection", unhandled);
    expect(request).toHaveBeenCalledWith({ navigationUI: "hide" });
    expect(unhandled).not.toHaveBeenCalled();
  });

  it("does nothing when only the staff confirmation holds", () => {
    const request = vi.fn(() => Promise.resolve());
    root().requestFullscreen = request;
    localStorage.setItem(LOCKDOWN_ACK_KEY, "1");
    requestStationFullscreen();
    expect(request).not.toHaveBeenCalled();
  });

  it("leaves a browser without the Fullscreen API unchanged", () => {
    root().requestFullscreen = undefined;
    expect(() => requestStationFullscreen()).not.toThrow();
  });
});

describe("detectStationPlatform", () => {
  it.each<[string, number, string]>([
    ["Mozilla/5.0 (Linux; Android 14; Pixel 8) Chrome/124.0 Mobile", 5, "android"],
    ["Mozilla/5.0 (Linux; ANDROID 9; Kiosk) Chrome/90.0", 0, "android"],
    ["Mozilla/5.0 (iPad; CPU OS 17_4 like Mac OS X) Safari/604.1", 5, "ipad"],
    ["Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) Safari/604.1", 5, "ipad"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) Safari/605.1.15", 5, "ipad"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) Safari/605.1.15", 1, "mac"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) Safari/605.1.15", 0, "mac"],
    ["Mozilla/5.0 (X11; CrOS x86_64 15633.69.0) Chrome/119.0", 0, "chromeos"],
    [DESKTOP_CHROME, 0, "windows"],
    ["Mozilla/5.0 (X11; Linux x86_64; windows-like) Firefox/125.0", 0, "other"],
    ["Mozilla/5.0 (X11; Linux x86_64) Firefox/125.0", 0, "other"],
    ["", 0, "other"],
  ])("%s with %i touch points is %s", (agent, touchPoints, expected) => {
    stubAgent(agent, touchPoints);
    expect(detectStationPlatform()).toBe(expected);
  });
});

describe("getLockdownInstructions", () => {
  const origin = "https://shop.example";

  it("adds the kiosk-printing switch for the kiosk only", () => {
    expect(getLockdownInstructions("windows", "/display", origin)[0]).toBe(
      "Create a shortcut that starts Chrome with:  chrome.exe --kiosk https://shop.example/display  and put it in the Startup folder of a dedicated Windows account.",
    );
    expect(getLockdownInstructions("windows", "/kiosk", origin)[0]).toBe(
      "Create a shortcut that starts Chrome with:  chrome.exe --kiosk --kiosk-printing https://shop.example/kiosk  and put it in the Startup folder of a dedicated Windows account.",
    );
    expect(getLockdownInstructions("mac", undefined, origin)).toEqual([
      'Start Chrome from a login item with:  open -a "Google Chrome" --args --kiosk --kiosk-printing https://shop.example/kiosk',
      "Hide the Dock, turn off hot corners and the Mission Control shortcuts, and use a standard (non-admin) macOS account for the station.",
    ]);
  });

  it("names the station by its path", () => {
    expect(getLockdownInstructions("ipad", "/display", origin)[0]).toBe(
      "In Safari: Share → Add to Home Screen. Open the Customer Display from the home screen — it runs without Safari’s bars.",
    );
    expect(getLockdownInstructions("android", "/kiosk", origin)).toEqual([
      "Install Fully Kiosk Browser from Google Play, open https://shop.example/kiosk in it and turn on Kiosk Mode (it hides the bars and pins the app).",
      "No Fully Kiosk? In Chrome: menu → Install app, open the installed Kiosk app, then use Android Screen pinning so the Home button does nothing.",
    ]);
  });

  it.each(["linux", "toString", ""])("gives the single general text for the unknown platform %j", (platform) => {
    expect(getLockdownInstructions(platform, "/kiosk", origin)).toEqual([
      "Open https://shop.example/kiosk in a browser started in kiosk mode (Chrome: --kiosk), or install it as an app from the browser menu.",
    ]);
  });
});
