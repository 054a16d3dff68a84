// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ActiveGateway, GatewayPublicConfig } from "@/shared/payments/active-gateways";
import { FakeFunctions, type FunctionAnswer } from "./testing/fake-functions";
import { useCardReaders, type CardReadersDeps } from "./use-card-readers";
import { settle } from "@/shared/testing/fake-time";

vi.mock("@/shared/data/backend-client", () => ({ customSupabaseClient: {} }));

function stripe(config: Partial<GatewayPublicConfig>, isTestMode = false): ActiveGateway {
  return {
    provider: "stripe",
    gateway_name: "stripe",
    is_active: true,
    is_test_mode: isTestMode,
    status: "connected",
    config: { terminalReaderId: null, terminalReaders: null, terminalLocationId: null, publishableKey: null, ...config },
  };
}

function setup(gateways: ActiveGateway[], answer: (body: Record<string, unknown>) => FunctionAnswer) {
  const state = { gateways, stores: [{ id: "A", name: "Front" }] };
  const functions = new FakeFunctions(answer);
  const deps: CardReadersDeps = {
    getActiveGateways: vi.fn(async () => ({ data: state.gateways, error: null })),
    loadStores: vi.fn(async () => state.stores),
    client: functions,
    now: () => 1_700_000_000_000,
  };
  return { state, functions, deps };
}

const online = (label: string): FunctionAnswer => ({
  data: { success: true, details: { keyMode: "test", readers: { R: { status: "online", label } } } },
  error: null,
});

describe("useCardReaders", () => {
  // Fake timers: every answer of the fakes arrives within a step, whatever the machine's load.
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it("loads the readers, checks them, and keeps their status through a reload that renames them", async () => {
    const { state, functions, deps } = setup([stripe({ terminalReaders: { A: "R" } }, true)], () => online("Counter"));
    const { result } = renderHook(() => useCardReaders("b-1", deps));
    expect(result.current.configured).toBeNull();
    await settle();
    expect(result.current.configured).toBe(true);
    expect(result.current.testMode).toBe(true);
    expect(result.current.readers).toEqual([
      { id: "R", provider: "stripe", label: "Front", storeId: "A", status: null, error: null, stripeLabel: null },
    ]);

    await act(() => result.current.check());
    expect(functions.calls).toHaveLength(1);
    expect(result.current).toMatchObject({ keyMode: "test", checking: false, checkedAt: 1_700_000_000_000 });
    expect(result.current.readers[0]).toMatchObject({ status: "online", stripeLabel: "Counter" });

    state.stores = [{ id: "A", name: "Front Counter" }];
    await act(() => result.current.reload());
    expect(result.current.readers[0]).toMatchObject({ label: "Front Counter", status: "online", stripeLabel: "Counter" });
  });

  it("drops the gateway label of a reader whose next check fails", async () => {
    let answer = online("Counter");
    const { deps } = setup([stripe({ terminalReaderId: "R" })], () => answer);
    const { result } = renderHook(() => useCardReaders("b-1", deps));
    await settle();
    expect(result.current.configured).toBe(true);
    await act(() => result.current.check());
    expect(result.current.readers[0]).toMatchObject({ status: "online", stripeLabel: "Counter" });

    answer = { data: { success: false, error: "Reader unreachable" }, error: null };
    await act(() => result.current.check());
    expect(result.current.readers[0]).toMatchObject({ status: "error", error: "Reader unreachable", stripeLabel: null });
    expect(result.current.keyMode).toBeNull();
  });

  it("without readers reports not configured and a check reloads but asks the backend nothing", async () => {
    const { functions, deps } = setup([stripe({})], () => online("x"));
    const { result } = renderHook(() => useCardReaders("b-1", deps));
    await settle();
    expect(result.current.configured).toBe(false);
    await act(() => result.current.check());
    expect(deps.getActiveGateways).toHaveBeenCalledTimes(2);
    expect(functions.calls).toEqual([]);
    expect(result.current).toMatchObject({ readers: [], checking: false, checkedAt: null });
  });

  it("reads nothing without a business id", async () => {
    const { deps } = setup([stripe({ terminalReaderId: "R" })], () => online("x"));
    const { result } = renderHook(() => useCardReaders(null, deps));
    expect(await result.current.reload()).toEqual([]);
    await act(() => result.current.check());
    expect(deps.getActiveGateways).not.toHaveBeenCalled();
    expect(result.current.configured).toBeNull();
  });

  it("writes nothing after its owner has gone", async () => {
    let release: (answer: FunctionAnswer) => void = () => undefined;
    const { deps, functions } = setup([stripe({ terminalReaderId: "R" })], () => online("x"));
    const { result, unmount } = renderHook(() => useCardReaders("b-1", deps));
    await settle();
    expect(result.current.configured).toBe(true);
    const late = new FakeFunctions(() => new Promise<FunctionAnswer>((resolve) => (release = resolve)));
    deps.client = late;
    const checking = result.current.check();
    await settle();
    expect(late.calls).toHaveLength(1);
    await settle();
    expect(result.current.checking).toBe(true);
    const before = result.current;
    unmount();
    release(online("late"));
    await checking;
    expect(result.current).toBe(before);
    expect(functions.calls).toEqual([]);
  });
});
