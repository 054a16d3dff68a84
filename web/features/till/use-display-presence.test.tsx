// @vitest-environment jsdom
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createDisplayTopicHub } from "@/shared/display/display-topic";
import { FakeRealtime } from "@/shared/testing/fake-realtime";
import { useDisplayPresence } from "./use-display-presence";

vi.mock("@/shared/display/page-display-topic", () => ({ pageDisplayTopicHub: null }));

function setup() {
  const realtime = new FakeRealtime();
  return { realtime, hub: createDisplayTopicHub(() => realtime) };
}

afterEach(cleanup);

describe("useDisplayPresence", () => {
  it("counts the peers present with the role display once joined", () => {
    const { realtime, hub } = setup();
    const { result } = renderHook(() => useDisplayPresence("b-1", true, undefined, hub));
    const channel = realtime.latest("pos-display:b-1");
    expect(result.current).toEqual({ displays: 0, subscribed: false });

    act(() => channel.status("SUBSCRIBED"));
    expect(result.current).toEqual({ displays: 0, subscribed: true });
    act(() => channel.sync({ a: [{ role: "display" }], b: [{ role: "display" }, { role: "register" }], c: [{}] }));
    expect(result.current).toEqual({ displays: 2, subscribed: true });

    act(() => channel.status("CLOSED"));
    expect(result.current).toEqual({ displays: 0, subscribed: false });
  });

  it("joins nothing while disabled or without a key, and drops the count when disabled", async () => {
    const { realtime, hub } = setup();
    const { result, rerender } = renderHook(({ key, enabled }) => useDisplayPresence(key, enabled, null, hub), {
      initialProps: { key: "" as string | null, enabled: true },
    });
    rerender({ key: "b-1", enabled: false });
    expect(realtime.channels).toHaveLength(0);

    rerender({ key: "b-1", enabled: true });
    const channel = realtime.latest("pos-display:b-1");
    act(() => {
      channel.status("SUBSCRIBED");
      channel.sync({ a: [{ role: "display" }] });
    });
    expect(result.current.displays).toBe(1);

    rerender({ key: "b-1", enabled: false });
    expect(result.current).toEqual({ displays: 0, subscribed: false });
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(channel.removed).toBe(true);
  });

  it("uses the explicit key over the business id", () => {
    const { realtime, hub } = setup();
    renderHook(() => useDisplayPresence("b-1", true, "station-7", hub));
    expect(realtime.channels.map((channel) => channel.topic)).toEqual(["pos-display:station-7"]);
  });

  it("picks up a topic another user on the page has already joined", () => {
    const { realtime, hub } = setup();
    const first = renderHook(() => useDisplayPresence("b-1", true, undefined, hub));
    const channel = realtime.latest("pos-display:b-1");
    act(() => {
      channel.status("SUBSCRIBED");
      channel.sync({ a: [{ role: "display" }] });
    });
    const second = renderHook(() => useDisplayPresence("b-1", true, undefined, hub));
    expect(second.result.current).toEqual({ displays: 1, subscribed: true });
    first.unmount();
    act(() => channel.sync({ a: [{ role: "display" }], b: [{ role: "display" }] }));
    expect(second.result.current.displays).toBe(2);
    expect(realtime.channels).toHaveLength(1);
  });
});
