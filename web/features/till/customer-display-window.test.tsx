// @vitest-environment jsdom
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openCustomerDisplayWindow, useScreenDetails, type DisplayWindowScope, type ScreenDetailed } from "./customer-display-window";
import { settle } from "@/shared/testing/fake-time";

const PRIMARY: ScreenDetailed = { isPrimary: true, availLeft: 0, availTop: 0, availWidth: 1920, availHeight: 1040 };
const SIDE: ScreenDetailed = { isPrimary: false, availLeft: 1920, availTop: 0, availWidth: 1280, availHeight: 1024 };
const ABOVE: ScreenDetailed = { isPrimary: false, availLeft: 0, availTop: -1080, availWidth: 1920, availHeight: 1080 };

interface ScopeOptions {
  screens?: () => Promise<{ screens?: ScreenDetailed[] }>;
  avail?: { availWidth?: number; availHeight?: number };
  /** Whether each call to open gives a window, in order; the last answer repeats. */
  opens?: boolean[];
}

function fakeScope({ screens, avail = { availWidth: 2560, availHeight: 1400 }, opens = [true] }: ScopeOptions) {
  const calls: [string, string, string][] = [];
  const scope: DisplayWindowScope = {
    open: (url, target, features) => {
      calls.push([url, target, features]);
      return (opens[calls.length - 1] ?? opens[opens.length - 1]) ? {} : null;
    },
    screen: avail,
    ...(screens ? { getScreenDetails: screens } : {}),
  };
  return { scope, calls };
}

describe("openCustomerDisplayWindow", () => {
  it("covers the first secondary screen's available area", async () => {
    const { scope, calls } = fakeScope({ screens: async () => ({ screens: [PRIMARY, SIDE, ABOVE] }) });
    expect(await openCustomerDisplayWindow(scope)).toBe("second_screen");
    expect(calls).toEqual([["/customer-display", "korvane-customer-display", "popup=yes,left=1920,top=0,width=1280,height=1024"]]);
  });

  it.each<[string, ScopeOptions, string]>([
    ["no Window Management API", {}, "popup=yes,width=1280,height=800"],
    ["only the primary screen", { screens: async () => ({ screens: [PRIMARY] }) }, "popup=yes,width=1280,height=800"],
    ["the permission refused", { screens: () => Promise.reject(new DOMException("denied", "NotAllowedError")) }, "popup=yes,width=1280,height=800"],
    ["a small screen", { avail: { availWidth: 1024, availHeight: 600 } }, "popup=yes,width=1024,height=600"],
    ["a width reported as 0", { avail: { availWidth: 0, availHeight: 700 } }, "popup=yes,width=1280,height=700"],
    ["no measures at all", { avail: {} }, "popup=yes,width=1280,height=800"],
  ])("opens a plain pop-up with %s", async (_name, options, features) => {
    const { scope, calls } = fakeScope(options);
    expect(await openCustomerDisplayWindow(scope)).toBe("popup");
    expect(calls).toEqual([["/customer-display", "korvane-customer-display", features]]);
  });

  it("falls back to the plain pop-up when the placed one gives no window", async () => {
    const { scope, calls } = fakeScope({ screens: async () => ({ screens: [SIDE] }), opens: [false, true] });
    expect(await openCustomerDisplayWindow(scope)).toBe("popup");
    expect(calls.map(([, , features]) => features)).toEqual(["popup=yes,left=1920,top=0,width=1280,height=1024", "popup=yes,width=1280,height=800"]);
  });

  it("answers blocked after trying placed and plain, and never rejects", async () => {
    const blocked = fakeScope({ screens: async () => ({ screens: [SIDE] }), opens: [false] });
    expect(await openCustomerDisplayWindow(blocked.scope)).toBe("blocked");
    expect(blocked.calls).toHaveLength(2);

    const throwing: DisplayWindowScope = {
      open: () => {
        throw new Error("sandboxed");
      },
    };
    expect(await openCustomerDisplayWindow(throwing)).toBe("blocked");
  });

  it("aims every open at the one named window", async () => {
    const { scope, calls } = fakeScope({});
    await Promise.all([openCustomerDisplayWindow(scope), openCustomerDisplayWindow(scope)]);
    expect(new Set(calls.map(([, target]) => target))).toEqual(new Set(["korvane-customer-display"]));
  });
});

describe("useScreenDetails", () => {
  // Fake timers: the screen details arrive within a step, whatever the machine's load.
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("reads support and an extended desktop on mount, and again only on refresh", async () => {
    const screen = { isExtended: false };
    const scope: DisplayWindowScope = { open: vi.fn(), getScreenDetails: async () => ({ screens: [] }), screen };
    const { result } = renderHook(() => useScreenDetails(scope));
    await settle();
    expect(result.current.supported).toBe(true);
    expect(result.current.extended).toBe(false);

    screen.isExtended = true;
    expect(result.current.extended).toBe(false);
    act(() => result.current.refresh());
    expect(result.current.extended).toBe(true);
  });

  it("reports neither without the API and when reading the screen fails", async () => {
    const scope = {
      open: vi.fn(),
      get screen(): never {
        throw new Error("detached");
      },
    } as DisplayWindowScope;
    const { result } = renderHook(() => useScreenDetails(scope));
    act(() => result.current.refresh());
    expect(result.current).toMatchObject({ supported: false, extended: false });
  });
});
