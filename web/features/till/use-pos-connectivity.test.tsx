// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_HARDWARE_CONFIG } from "./hardware-config";
import { usePosConnectivity, type PosConnectivityDeps } from "./use-pos-connectivity";

vi.mock("./till-devices", () => ({ loadHardwareConfig: vi.fn(), printManager: {} }));
vi.mock("@/shared/data/backend-client", () => ({ customSupabaseClient: {} }));

function fakeDeps(online: { value: boolean }) {
  return {
    loadHardwareConfig: vi.fn(async () => ({
      config: { ...DEFAULT_HARDWARE_CONFIG, print_mode: "device_server" as const, cash_drawer: true },
      register: null,
      terminalId: null,
      stale: false,
      error: null,
    })),
    probe: vi.fn(async () => ({ available: true, printers: ["Front"], defaultPrinter: "Front" })),
    isNativeShell: () => false,
    loadTillReader: vi.fn(async () => ({ provider: "stripe" as const, id: "R" })),
    checkTillReader: vi.fn(async () => ({ provider: "stripe" as const, id: "R", status: "offline" as const, label: null, error: null })),
    now: () => Date.now(),
    isPageHidden: () => false,
    agentLabel: () => "QZ Tray",
    useOnline: () => online.value,
  } satisfies PosConnectivityDeps;
}

describe("usePosConnectivity", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("answers the pending status at once, then the rows of the finished run", async () => {
    const online = { value: true };
    const deps = fakeDeps(online);
    const { result } = renderHook(() => usePosConnectivity({ businessId: "b-1", storeId: "s-1", displays: 2 }, deps));
    expect(result.current).toMatchObject({ tone: "checking", label: "Checking\u2026", issues: 0, checking: true, checkedAt: null, isOnline: true });
    expect(result.current.items.map((item) => [item.key, item.tone])).toEqual([
      ["internet", "ok"],
      ["reader", "checking"],
      ["display", "ok"],
    ]);

    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current.items.map((item) => [item.key, item.status])).toEqual([
      ["internet", "Online"],
      ["printer", "Connected"],
      ["drawer", "Ready"],
      ["reader", "Offline"],
      ["display", "Connected"],
    ]);
    expect(result.current).toMatchObject({ tone: "warn", label: "1 device issue", issues: 1, checking: false });
    expect(result.current.checkedAt).toBe(Date.now());
  });

  it("never checks without a business id and keeps its first answer", async () => {
    const deps = fakeDeps({ value: true });
    const { result } = renderHook(() => usePosConnectivity({}, deps));
    await act(async () => {
      await result.current.refresh({ force: true });
      await vi.advanceTimersByTimeAsync(600_000);
    });
    expect(deps.loadHardwareConfig).not.toHaveBeenCalled();
    expect(result.current).toMatchObject({ tone: "checking", checking: false, checkedAt: null });
    expect(result.current.items.map((item) => item.key)).toEqual(["internet", "reader"]);
  });

  it("re-checks with a forced load ten seconds after the connection returns when the reader was not online", async () => {
    const online = { value: true };
    const deps = fakeDeps(online);
    const { result, rerender } = renderHook(() => usePosConnectivity({ businessId: "b-1" }, deps));
    await act(() => vi.advanceTimersByTimeAsync(0));
    online.value = false;
    rerender();
    expect(result.current).toMatchObject({ tone: "bad", label: "Offline", issues: 1 });
    online.value = true;
    rerender();
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(deps.loadHardwareConfig.mock.calls).toEqual([
      ["b-1", { force: false }],
      ["b-1", { force: true }],
    ]);
  });
});
