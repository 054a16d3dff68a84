import { describe, expect, it, vi } from "vitest";
import { createBrowserBridge } from "./browser-bridge";

describe("browser bridge", () => {
  it("calls the caller's trigger without waiting for it and leaves the page's print alone", async () => {
    const scope = { print: vi.fn() };
    const logError = vi.fn();
    let finish: (value?: unknown) => void = () => undefined;
    const trigger = vi.fn(() => new Promise((resolve) => (finish = resolve)));
    createBrowserBridge(() => scope, logError).print({ browserTrigger: trigger });
    expect(trigger).toHaveBeenCalledTimes(1);
    expect(scope.print).not.toHaveBeenCalled();
    finish();
  });

  it("logs a trigger that fails later and passes on one that throws at once", async () => {
    const logError = vi.fn();
    const bridge = createBrowserBridge(() => undefined, logError);
    bridge.print({ browserTrigger: () => Promise.reject(new Error("popup blocked")) });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(logError).toHaveBeenCalledWith("Browser print failed", new Error("popup blocked"));
    expect(() =>
      bridge.print({
        browserTrigger: () => {
          throw new Error("no receipt on screen");
        },
      }),
    ).toThrow("no receipt on screen");
  });

  it("opens the page's print dialog without a trigger, where there is one", () => {
    const scope = { print: vi.fn() };
    createBrowserBridge(() => scope).print({});
    expect(scope.print).toHaveBeenCalledTimes(1);
    expect(() => createBrowserBridge(() => ({})).print()).not.toThrow();
  });
});
