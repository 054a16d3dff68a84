// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PrinterProbe } from "./print-manager";
import { usePrintAgentProbe, type PrintAgentProbeDeps } from "./use-print-agent-probe";

vi.mock("./till-devices", () => ({ printManager: {} }));

const FOUND: PrinterProbe = { available: true, printers: ["Front"], defaultPrinter: "Front" };

function deps(probe: () => Promise<PrinterProbe>, bridge: "native" | "qz_tray" = "qz_tray"): PrintAgentProbeDeps {
  return { manager: { probe, bridgeName: () => bridge }, isNativeShell: () => bridge === "native", now: () => Date.now() };
}

describe("usePrintAgentProbe", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("probes only when asked and lasts at least 600 ms even when the answer is quick", async () => {
    const probe = vi.fn(() => new Promise<PrinterProbe>((resolve) => setTimeout(() => resolve(FOUND), 50)));
    const { result } = renderHook(() => usePrintAgentProbe(deps(probe)));
    expect(result.current).toMatchObject({ probe: null, checking: false, checkedAt: null, bridge: "qz_tray", bridgeLabel: "QZ Tray", isNative: false });
    expect(probe).not.toHaveBeenCalled();

    let answer: PrinterProbe | undefined;
    act(() => {
      void result.current.refresh().then((value) => (answer = value));
    });
    expect(result.current.checking).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(599));
    expect(answer).toBeUndefined();
    expect(result.current.checking).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(answer).toEqual(FOUND);
    expect(result.current).toMatchObject({ probe: FOUND, checking: false, checkedAt: Date.now() });
  });

  it("counts a failed probe as not available", async () => {
    const { result } = renderHook(() => usePrintAgentProbe(deps(() => Promise.reject(new Error("agent gone")), "native")));
    expect(result.current.bridgeLabel).toBe("Korvane Desktop");
    let answer: PrinterProbe | undefined;
    await act(async () => {
      const pending = result.current.refresh();
      await vi.advanceTimersByTimeAsync(600);
      answer = await pending;
    });
    expect(answer).toEqual({ available: false, printers: [], defaultPrinter: null });
    expect(result.current.probe).toEqual(answer);
  });
});
