// The customer-display topic through real supabase-js realtime clients and the local
// backend's gateway: a display announces itself, the till counts it, a register's feed
// reaches the display, and a member of another business is kept out.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { SupabaseClient } from "@supabase/supabase-js";
import type { TestGateway } from "../../../backend/gateway/testing";
import { signedInClient, startGateway, tenant } from "../../../backend/tests/support";
import { createCustomerDisplayPublisher, readCustomerDisplayFeed } from "@/shared/display/customer-display-feed";
import { countDisplays, createDisplayTopicHub, type DisplayTopicHub, type DisplayTopicLease, type TopicBackend, type TopicChannel } from "@/shared/display/display-topic";

let gateway: TestGateway;
let businessId: string;
let tillClient: SupabaseClient;
let displayClient: SupabaseClient;
let outsiderClient: SupabaseClient;
const leases: DisplayTopicLease[] = [];

// One hub per client, as the page has one: supabase-js keeps one channel per topic and client.
const hubs = new Map<SupabaseClient, DisplayTopicHub>();

function join(client: SupabaseClient, listener = {}): DisplayTopicLease {
  let hub = hubs.get(client);
  if (!hub) {
    hub = createDisplayTopicHub(() => client as unknown as TopicBackend);
    hubs.set(client, hub);
  }
  const lease = hub.join(businessId, listener);
  leases.push(lease);
  return lease;
}

beforeAll(async () => {
  gateway = await startGateway();
  const own = await tenant(gateway, "Display Shop");
  businessId = own.business.id;
  tillClient = own.client;
  const staff = await gateway.createUser({ businessId, role: "staff" });
  displayClient = await signedInClient(gateway, staff);
  outsiderClient = (await tenant(gateway, "Other Shop")).client;
});

afterAll(async () => {
  for (const lease of leases) lease.leave();
  for (const client of [tillClient, displayClient, outsiderClient]) await client?.removeAllChannels();
  await gateway?.stop();
});

describe("customer-display topic on the local backend", () => {
  it("counts a display by its role, sends it the register's feed, and forgets it once it leaves", async () => {
    const till = join(tillClient);
    const register = join(tillClient);
    register.track({ role: "register", register: "Register 1" });
    await vi.waitFor(() => expect(till.subscribed()).toBe(true), { timeout: 10000 });

    const feeds: unknown[] = [];
    const display = join(displayClient, { onFeed: (payload: unknown) => feeds.push(payload) });
    display.track({ role: "display", register: null });
    await vi.waitFor(() => expect(countDisplays(till.peers())).toBe(1), { timeout: 10000 });
    expect(till.peers()).toContainEqual(expect.objectContaining({ role: "register", register: "Register 1" }));

    const publisher = createCustomerDisplayPublisher(register, "Register 1", () => 1_700_000_000_000);
    expect(
      await publisher.publish({
        status: "active",
        items: [{ name: "Tea", quantity: 1, unitPrice: 2.5, total: 2.5 }],
        subtotal: 2.5,
        discount: 0,
        tax: 0,
        total: 2.5,
        customer: null,
        amountDue: null,
        change: null,
      }),
    ).toBe(true);
    await vi.waitFor(() => expect(feeds).toHaveLength(1), { timeout: 10000 });
    expect(readCustomerDisplayFeed(feeds[0])).toMatchObject({ register: "Register 1", epoch: 1_700_000_000_000, seq: 1, total: 2.5 });

    display.leave();
    await vi.waitFor(() => expect(countDisplays(till.peers())).toBe(0), { timeout: 10000 });
    expect(till.subscribed()).toBe(true);
  });

  it("keeps a member of another business off the topic", async () => {
    const statuses: string[] = [];
    const recording: TopicBackend = {
      channel(topic, options) {
        const channel = (outsiderClient as unknown as TopicBackend).channel(topic, options);
        const subscribe = channel.subscribe.bind(channel);
        const wrapped: TopicChannel = Object.assign(channel, {
          subscribe: (callback: Parameters<TopicChannel["subscribe"]>[0]) =>
            subscribe((status, error) => {
              statuses.push(status);
              callback(status, error);
            }),
        });
        return wrapped;
      },
      removeChannel: (channel) => outsiderClient.removeChannel(channel as never),
    };
    const lease = createDisplayTopicHub(() => recording).join(businessId, {});
    leases.push(lease);
    lease.track({ role: "display" });
    await vi.waitFor(() => expect(statuses).toContain("CHANNEL_ERROR"), { timeout: 10000 });
    expect(statuses).not.toContain("SUBSCRIBED");
    expect(lease.subscribed()).toBe(false);
  });
});
