// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_HARDWARE_CONFIG, type HardwareConfigResult } from "./hardware-config";
import type { ReceiptPrinterDeps } from "./use-receipt-printer";
import { useReceiptPrinter } from "./use-receipt-printer";
import { settle } from "@/shared/testing/fake-time";

vi.mock("./till-devices", () => ({ loadHardwareConfig: vi.fn(), lastKnownHardwareConfig: vi.fn(), printManager: {} }));

const LOADED: HardwareConfigResult = {
  config: { ...DEFAULT_HARDWARE_CONFIG, print_mode: "device_server", printer_name: "Front", cash_drawer: true },
  register: "Register 1",
  terminalId: "t-1",
  stale: false,
  error: null,
};

function fakeDeps(answer: HardwareConfigResult = LOADED) {
  const deps = {
    load: vi.fn(async () => answer),
    manager: {
      printReceipt: vi.fn(async () => ({ ok: true as const, driver: "native" as const })),
      openCashDrawer: vi.fn(async () => ({ ok: true as const })),
    },
  } satisfies ReceiptPrinterDeps;
  return deps;
}

describe("useReceiptPrinter", () => {
  // Fake timers: every answer of the fakes arrives within a step, whatever the machine's load.
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it("loads once per business and hands the settings to the print manager", async () => {
    const deps = fakeDeps();
    const { result, rerender } = renderHook(() => useReceiptPrinter("b-1", deps));
    expect(result.current.loading).toBe(true);
    await settle();
    expect(result.current.loading).toBe(false);
    rerender();
    expect(deps.load).toHaveBeenCalledTimes(1);
    expect(deps.load).toHaveBeenCalledWith("b-1");

    await result.current.printReceipt({ data: { id: "x" } });
    expect(deps.manager.printReceipt).toHaveBeenCalledWith({ data: { id: "x" }, config: LOADED.config, register: "Register 1" });
    await result.current.openCashDrawer();
    expect(deps.manager.openCashDrawer).toHaveBeenCalledWith(LOADED.config);
  });

  it("takes the last known settings at once when asked to, while the backend keeps the load waiting", async () => {
    const deps = { ...fakeDeps(), load: vi.fn(() => new Promise<HardwareConfigResult>(() => undefined)), lastKnown: vi.fn(() => LOADED) };
    expect(renderHook(() => useReceiptPrinter("b-1", deps)).result.current.loading).toBe(true);
    const { result } = renderHook(() => useReceiptPrinter("b-1", deps, { lastKnownAtOnce: true }));
    expect(result.current.loading).toBe(false);
    expect(deps.lastKnown).toHaveBeenCalledWith("b-1");
    expect(deps.load).toHaveBeenCalledWith("b-1");
    await result.current.printReceipt({ data: { id: "x" } });
    expect(deps.manager.printReceipt).toHaveBeenCalledWith({ data: { id: "x" }, config: LOADED.config, register: "Register 1" });
  });

  it("lets a request's own config and register win", async () => {
    const deps = fakeDeps();
    const { result } = renderHook(() => useReceiptPrinter("b-1", deps));
    await settle();
    expect(result.current.loading).toBe(false);
    const config = { ...DEFAULT_HARDWARE_CONFIG };
    await result.current.printReceipt({ config, register: null });
    expect(deps.manager.printReceipt).toHaveBeenCalledWith({ config, register: null });
  });

  it("forces a fresh load on refresh and shows a stale answer", async () => {
    const deps = fakeDeps();
    const { result } = renderHook(() => useReceiptPrinter("b-1", deps));
    await settle();
    expect(result.current.loading).toBe(false);
    deps.load.mockResolvedValueOnce({ ...LOADED, stale: true, error: "offline" });
    await act(() => result.current.refresh());
    expect(deps.load).toHaveBeenLastCalledWith("b-1", { force: true });
    expect(result.current).toMatchObject({ stale: true, error: "offline", register: "Register 1" });
  });

  it("writes nothing after its owner is gone", async () => {
    const deps = fakeDeps();
    let answer: (value: HardwareConfigResult) => void = () => undefined;
    deps.load.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { result, unmount } = renderHook(() => useReceiptPrinter("b-1", deps));
    unmount();
    await act(async () => answer(LOADED));
    expect(result.current.loading).toBe(true);
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });
});
