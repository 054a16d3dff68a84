// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useDeviceManagerHealth, type DeviceManagerHealthDeps, type ProbeChannel } from "./use-device-manager-health";

vi.mock("@/shared/data/backend-client", () => ({ customSupabaseClient: {} }));

/** A realtime client whose channels hand their status callback to the test. */
function fakeRealtime() {
  const channels: Array<{ topic: string; report: (status: string) => void; channel: ProbeChannel }> = [];
  const removed: ProbeChannel[] = [];
  const deps: DeviceManagerHealthDeps = {
    client: () => ({
      channel(topic) {
        const entry = { topic, report: (_status: string) => undefined as void, channel: {} as ProbeChannel };
        entry.channel = {
          subscribe(callback) {
            entry.report = callback;
            return entry.channel;
          },
        };
        channels.push(entry);
        return entry.channel;
      },
      removeChannel(channel) {
        removed.push(channel);
        return Promise.reject(new Error("already closed"));
      },
    }),
    now: () => Date.now(),
  };
  return { deps, channels, removed };
}

describe("useDeviceManagerHealth", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_700_000_000_000);
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("joins a fresh topic per check and reports live on joining, down on an error", async () => {
    const { deps, channels, removed } = fakeRealtime();
    const { result } = renderHook(() => useDeviceManagerHealth("b-1", true, deps));
    expect(result.current.state).toBe("idle");

    act(() => result.current.check());
    expect(result.current.state).toBe("checking");
    expect(channels[0]?.topic).toBe("devmgr-health:b-1:1700000000000");
    act(() => channels[0]?.report("SUBSCRIBED"));
    act(() => channels[0]?.report("CHANNEL_ERROR"));
    expect(result.current).toMatchObject({ state: "live", checkedAt: 1_700_000_000_000 });
    expect(removed).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(removed).toEqual([channels[0]?.channel]);

    vi.setSystemTime(1_700_000_005_000);
    act(() => result.current.check());
    expect(channels[1]?.topic).toBe("devmgr-health:b-1:1700000005000");
    act(() => channels[1]?.report("CLOSED"));
    expect(result.current.state).toBe("checking");
    act(() => channels[1]?.report("TIMED_OUT"));
    expect(result.current.state).toBe("down");
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(removed).toEqual([channels[0]?.channel, channels[1]?.channel]);
  });

  it("reports down after 8 seconds of silence and leaves the channel", async () => {
    const { deps, channels, removed } = fakeRealtime();
    const { result } = renderHook(() => useDeviceManagerHealth("b-1", true, deps));
    act(() => result.current.check());
    await act(() => vi.advanceTimersByTimeAsync(7_999));
    expect(result.current.state).toBe("checking");
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(result.current.state).toBe("down");
    await act(() => vi.runOnlyPendingTimersAsync());
    expect(removed).toEqual([channels[0]?.channel]);
  });

  it("still removes the channel when the answer comes after its owner ended", async () => {
    const { deps, channels, removed } = fakeRealtime();
    const { result, unmount } = renderHook(() => useDeviceManagerHealth("b-1", true, deps));
    act(() => result.current.check());
    unmount();
    channels[0]?.report("SUBSCRIBED");
    await vi.advanceTimersByTimeAsync(0);
    expect(result.current.state).toBe("checking");
    expect(removed).toHaveLength(1);
  });

  it("checks nothing without a business or while disabled", () => {
    const { deps, channels } = fakeRealtime();
    const { result, rerender } = renderHook(({ id, enabled }) => useDeviceManagerHealth(id, enabled, deps), {
      initialProps: { id: null as string | null, enabled: true },
    });
    act(() => result.current.check());
    rerender({ id: "b-1", enabled: false });
    act(() => result.current.check());
    expect(channels).toEqual([]);
    expect(result.current.state).toBe("idle");
  });
});
