import { describe, expect, it, vi } from "vitest";
import { countDisplays, createDisplayTopicHub, type DisplayTopicListener } from "./display-topic";
import { FakeRealtime } from "@/shared/testing/fake-realtime";

const TOPIC = "pos-display:b-1";

function setup() {
  const realtime = new FakeRealtime();
  const hub = createDisplayTopicHub(() => realtime);
  return { realtime, hub };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("customer-display topic", () => {
  it("joins one private channel per topic with presence asked for before the join", () => {
    const { realtime, hub } = setup();
    hub.join("b-1", {});
    hub.join("b-1", {});
    expect(realtime.channels).toHaveLength(1);
    const channel = realtime.latest(TOPIC);
    expect(channel.subscriptions).toBe(1);
    expect(channel.options.config).toMatchObject({ private: true });
    expect(channel.handlers.map((h) => `${h.type}:${h.event}`)).toEqual(["presence:sync", "broadcast:feed"]);
  });

  it("tells every user of the topic about the join, the presence list and a loss", () => {
    const { realtime, hub } = setup();
    const first = { onStatus: vi.fn(), onPresence: vi.fn() } satisfies DisplayTopicListener;
    const second = { onStatus: vi.fn(), onPresence: vi.fn() } satisfies DisplayTopicListener;
    const a = hub.join("b-1", first);
    const b = hub.join("b-1", second);
    const channel = realtime.latest(TOPIC);

    channel.status("SUBSCRIBED");
    channel.sync({ k1: [{ role: "display" }, { role: "display" }], k2: [{ role: "register" }] });
    expect(first.onStatus).toHaveBeenCalledWith(true);
    expect(second.onStatus).toHaveBeenCalledWith(true);
    expect(countDisplays(a.peers())).toBe(2);
    expect(countDisplays(b.peers())).toBe(2);

    channel.status("CHANNEL_ERROR");
    expect(first.onStatus).toHaveBeenLastCalledWith(false);
    expect(a.subscribed()).toBe(false);
    expect(a.peers()).toEqual([]);
  });

  it("announces the tracked presence on every join, also after a lost connection", () => {
    const { realtime, hub } = setup();
    const lease = hub.join("b-1", {});
    lease.track({ role: "display", register: null });
    const channel = realtime.latest(TOPIC);
    expect(channel.tracked).toEqual([]);
    channel.status("SUBSCRIBED");
    channel.status("TIMED_OUT");
    channel.status("SUBSCRIBED");
    expect(channel.tracked).toEqual([
      { role: "display", register: null },
      { role: "display", register: null },
    ]);
  });

  it("leaves the channel with its last user only, and a left lease hears nothing", async () => {
    const { realtime, hub } = setup();
    const listener = { onPresence: vi.fn() };
    const a = hub.join("b-1", listener);
    const b = hub.join("b-1", {});
    const channel = realtime.latest(TOPIC);
    channel.status("SUBSCRIBED");
    a.leave();
    a.leave();
    channel.sync({ k: [{ role: "display" }] });
    expect(listener.onPresence).not.toHaveBeenCalled();
    await flush();
    expect(channel.removed).toBe(false);
    b.leave();
    await flush();
    expect(channel.removed).toBe(true);
  });

  it("untracks when the tracking user leaves while others stay", () => {
    const { realtime, hub } = setup();
    const display = hub.join("b-1", {});
    hub.join("b-1", {});
    const channel = realtime.latest(TOPIC);
    channel.status("SUBSCRIBED");
    display.track({ role: "display" });
    display.leave();
    expect(channel.untracks).toBe(1);
  });

  it("waits for a channel being left before joining the topic again", async () => {
    const { realtime, hub } = setup();
    realtime.holdRemovals = true;
    hub.join("b-1", {}).leave();
    const onStatus = vi.fn();
    hub.join("b-1", { onStatus });
    await flush();
    // supabase-js would hand back the leaving channel here; nothing new may be joined yet.
    expect(realtime.channels).toHaveLength(1);

    realtime.releaseRemovals();
    await flush();
    expect(realtime.channels).toHaveLength(2);
    const fresh = realtime.latest(TOPIC);
    expect(fresh.subscriptions).toBe(1);
    fresh.status("SUBSCRIBED");
    expect(onStatus).toHaveBeenCalledWith(true);
  });

  it("publishes to the other screens and to other users of the topic on this page", async () => {
    const { realtime, hub } = setup();
    const onFeed = vi.fn();
    const publisher = hub.join("b-1", { onFeed });
    const display = hub.join("b-1", { onFeed });
    const channel = realtime.latest(TOPIC);

    expect(await publisher.publish({ n: 1 })).toBe(false);
    channel.status("SUBSCRIBED");
    expect(await publisher.publish({ n: 2 })).toBe(true);
    channel.sendAnswer = "timed out";
    expect(await publisher.publish({ n: 3 })).toBe(false);
    expect(channel.sent).toEqual([{ n: 2 }, { n: 3 }]);
    expect(onFeed.mock.calls).toEqual([[{ n: 1 }], [{ n: 2 }], [{ n: 3 }]]);

    channel.broadcast("feed", { n: 4 });
    expect(onFeed).toHaveBeenLastCalledWith({ n: 4 });
    display.leave();
  });
});
