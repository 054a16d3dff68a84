import { describe, expect, it, vi } from "vitest";
import { getDesktopInvoke, isDesktopShell, isMobileShell, isNativeShell } from "./native-shell";

describe("where the page runs", () => {
  const cases: Array<[string, Record<string, unknown>, boolean, boolean]> = [
    ["plain browser", {}, false, false],
    ["desktop host", { __KORVANE__: { core: { invoke: () => Promise.resolve(null) } } }, true, false],
    ["desktop host without invoke yet", { __KORVANE__: {} }, true, false],
    ["bridge set to null", { __KORVANE__: null }, false, false],
    ["mobile shell on a device", { Capacitor: { isNativePlatform: () => true } }, false, true],
    ["mobile shell library in a browser", { Capacitor: { isNativePlatform: () => false } }, false, false],
    ["mobile shell object without the test", { Capacitor: {} }, false, false],
  ];
  it.each(cases)("%s", (_name, scope, desktop, mobile) => {
    expect(isDesktopShell(scope)).toBe(desktop);
    expect(isMobileShell(scope)).toBe(mobile);
    expect(isNativeShell(scope)).toBe(desktop || mobile);
  });

  it("never throws, even when the shell's own test does", () => {
    const scope = { Capacitor: { isNativePlatform: () => { throw new Error("boom"); } } };
    expect(isNativeShell(scope)).toBe(false);
  });

  it("reads the real global scope: absent until the host injects the bridge", () => {
    expect(isDesktopShell()).toBe(false);
    vi.stubGlobal("__KORVANE__", { core: { invoke: () => Promise.resolve(null) } });
    try {
      expect(isDesktopShell()).toBe(true);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("getDesktopInvoke", () => {
  it("calls the host's invoke with the command and its arguments", async () => {
    const core = { invoke: vi.fn((_command: string, _args?: unknown) => Promise.resolve(["Receipt"])) };
    const invoke = getDesktopInvoke({ __KORVANE__: { core } });
    expect(invoke).toBeDefined();
    await expect(invoke?.("list_printers", {})).resolves.toEqual(["Receipt"]);
    expect(core.invoke).toHaveBeenCalledWith("list_printers", {});
  });

  it("is undefined outside the host or when the bridge has no invoke", () => {
    expect(getDesktopInvoke({})).toBeUndefined();
    expect(getDesktopInvoke({ __KORVANE__: { core: {} } })).toBeUndefined();
  });
});
