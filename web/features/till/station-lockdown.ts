// Whether an unattended station (the self-checkout kiosk, the customer display station)
// counts as locked down, the staff confirmation for devices locked some other way, the
// full-screen request, and the device-level lock instructions per platform.
//
// Nothing here throws: a station page must keep working on browsers that lack any of the
// facilities tested below, and a storage failure reads as "not confirmed".
import { useEffect, useState } from "react";
import { getPublicWebOrigin } from "./public-web-origin";

export { useStationManifest } from "./use-station-manifest";

export const LOCKDOWN_ACK_KEY = "korvane_kiosk_lockdown_ack";
export const LOCKDOWN_EVENT = "korvane:lockdown";

const FULLSCREEN_QUERY = "(display-mode: fullscreen)";
const STANDALONE_QUERY = "(display-mode: standalone)";
const DISPLAY_MODE_QUERIES = `${FULLSCREEN_QUERY}, ${STANDALONE_QUERY}`;
// The Android system web view writes "wv" as a word of its own in the user agent.
const WEB_VIEW_MARKER = /\bwv\b/;

export type StationPlatform = "android" | "ipad" | "chromeos" | "windows" | "mac" | "other";

type PrefixedDocument = Document & { webkitFullscreenElement?: Element | null };
type PrefixedElement = HTMLElement & {
  webkitRequestFullscreen?: (options?: FullscreenOptions) => Promise<void> | void;
};
type HomeScreenNavigator = Navigator & { standalone?: boolean };

function mediaMatches(query: string): boolean {
  if (typeof window.matchMedia !== "function") return false;
  return window.matchMedia(query).matches === true;
}

function confirmedByStaff(): boolean {
  try {
    return window.localStorage.getItem(LOCKDOWN_ACK_KEY) === "1";
  } catch {
    return false;
  }
}

/** The station's own test; every exported operation rests on it. */
function isLockedDown(): boolean {
  try {
    const doc = document as PrefixedDocument;
    if ((doc.fullscreenElement ?? doc.webkitFullscreenElement ?? null) !== null) return true;
    if ((navigator as HomeScreenNavigator).standalone === true) return true;
    if (mediaMatches(FULLSCREEN_QUERY)) return true;
    if (mediaMatches(STANDALONE_QUERY)) return true;
    if (WEB_VIEW_MARKER.test(navigator.userAgent ?? "")) return true;
    if ("fully" in window) return true;
    return confirmedByStaff();
  } catch {
    return false;
  }
}

/** The current lock-down answer, re-evaluated on full-screen, display-mode and confirmation changes. */
export function useIsLockedDown(): boolean {
  const [locked, setLocked] = useState(isLockedDown);
  useEffect(() => {
    const evaluate = () => setLocked(isLockedDown());
    document.addEventListener("fullscreenchange", evaluate);
    document.addEventListener("webkitfullscreenchange", evaluate);
    window.addEventListener(LOCKDOWN_EVENT, evaluate);
    let modes: MediaQueryList | null = null;
    try {
      const list = typeof window.matchMedia === "function" ? window.matchMedia(DISPLAY_MODE_QUERIES) : null;
      if (list && typeof list.addEventListener === "function") {
        list.addEventListener("change", evaluate);
        modes = list;
      }
    } catch {
      modes = null;
    }
    // A change between the first render and this effect would otherwise be missed.
    evaluate();
    return () => {
      document.removeEventListener("fullscreenchange", evaluate);
      document.removeEventListener("webkitfullscreenchange", evaluate);
      window.removeEventListener(LOCKDOWN_EVENT, evaluate);
      modes?.removeEventListener("change", evaluate);
    };
  }, []);
  return locked;
}

/** Sets (true) or clears (false) the staff confirmation; every change is announced in this window. */
export function setLockdownAcknowledged(acknowledged: boolean): void {
  try {
    if (acknowledged) window.localStorage.setItem(LOCKDOWN_ACK_KEY, "1");
    else window.localStorage.removeItem(LOCKDOWN_ACK_KEY);
  } catch {
    // Storage refused (private mode, policy): the event still tells this window to look again.
  }
  try {
    window.dispatchEvent(new Event(LOCKDOWN_EVENT));
  } catch {
    // Nothing listens that could act on a failure here.
  }
}

/** Asks for full screen unless the station already counts as locked down. Call it inside a user gesture. */
export function requestStationFullscreen(): void {
  try {
    if (isLockedDown()) return;
    const root = document.documentElement as PrefixedElement;
    const options: FullscreenOptions = { navigationUI: "hide" };
    let pending: Promise<void> | void | undefined;
    if (typeof root.requestFullscreen === "function") pending = root.requestFullscreen(options);
    else if (typeof root.webkitRequestFullscreen === "function") pending = root.webkitRequestFullscreen(options);
    // A refusal shows through useIsLockedDown staying false; there is nothing else to do.
    if (pending && typeof pending.catch === "function") pending.catch(() => undefined);
  } catch {
    // Same as a refusal.
  }
}

/** The platform whose device-level lock instructions fit this station. */
export function detectStationPlatform(): StationPlatform {
  let agent = "";
  let touchPoints = 0;
  try {
    agent = typeof navigator.userAgent === "string" ? navigator.userAgent : "";
    touchPoints = typeof navigator.maxTouchPoints === "number" ? navigator.maxTouchPoints : 0;
  } catch {
    agent = "";
  }
  if (agent.toLowerCase().includes("android")) return "android";
  // iPadOS asks for desktop pages and calls itself a Mac; only its touch screen gives it away.
  if (agent.includes("iPad") || agent.includes("iPhone") || (agent.includes("Macintosh") && touchPoints > 1)) return "ipad";
  if (agent.includes("CrOS")) return "chromeos";
  if (agent.includes("Windows")) return "windows";
  if (agent.includes("Macintosh")) return "mac";
  return "other";
}

type InstructionBuilder = (address: string, label: string, flag: string) => string[];

const INSTRUCTIONS: Record<StationPlatform, InstructionBuilder> = {
  android: (address, label) => [
    "Install Fully Kiosk Browser from Google Play, open " + address + " in it and turn on Kiosk Mode (it hides the bars and pins the app).",
    "No Fully Kiosk? In Chrome: menu → Install app, open the installed " + label + " app, then use Android Screen pinning so the Home button does nothing.",
  ],
  ipad: (_address, label) => [
    "In Safari: Share → Add to Home Screen. Open the " + label + " from the home screen — it runs without Safari’s bars.",
    "Settings → Accessibility → Guided Access → on. Open the " + label + ", triple-click the top button (or the Home button on iPads that have one), tap Start. Only this screen works until staff triple-click again.",
  ],
  chromeos: (address, label) => [
    "Managed Chromebooks: add " + address + " as a Kiosk app in the Google Admin console (Devices → Chrome → Apps & extensions → Kiosks) so the device boots straight into it.",
    "Unmanaged Chromebook: in Chrome, menu → Install app, open the installed " + label + " app full screen. ChromeOS has no single-app lock without management.",
  ],
  windows: (address, _label, flag) => [
    "Create a shortcut that starts Chrome with:  chrome.exe --kiosk" + flag + " " + address + "  and put it in the Startup folder of a dedicated Windows account.",
    "Prefer a real lock? Windows “Set up a kiosk” (assigned access) only accepts Microsoft Edge: pick Edge, kiosk type Full screen, and the URL " + address + ".",
  ],
  mac: (address, _label, flag) => [
    "Start Chrome from a login item with:  " + 'open -a "Google Chrome" --args --kiosk' + flag + " " + address,
    "Hide the Dock, turn off hot corners and the Mission Control shortcuts, and use a standard (non-admin) macOS account for the station.",
  ],
  other: (address) => ["Open " + address + " in a browser started in kiosk mode (Chrome: --kiosk), or install it as an app from the browser menu."],
};

/** The ordered device-lock instructions for a platform and station path ("/kiosk" or "/display"). */
export function getLockdownInstructions(platform: StationPlatform | string, path = "/kiosk", origin = getPublicWebOrigin()): string[] {
  const address = origin + path;
  const label = path === "/display" ? "Customer Display" : "Kiosk";
  // Silent receipt printing only matters where the kiosk prints.
  const flag = path === "/kiosk" ? " --kiosk-printing" : "";
  const build = Object.prototype.hasOwnProperty.call(INSTRUCTIONS, platform) ? INSTRUCTIONS[platform as StationPlatform] : INSTRUCTIONS.other;
  return build(address, label, flag);
}
