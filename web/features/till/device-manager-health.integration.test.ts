// The realtime probe of the device views through the real supabase-js client and the
// local backend's realtime service.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { SupabaseClient } from "@supabase/supabase-js";
import type { TestGateway } from "../../../backend/gateway/testing";
import { startGateway, tenant } from "../../../backend/tests/support";
import { probeRealtime, type RealtimeClient } from "./use-device-manager-health";

let gateway: TestGateway;
let client: SupabaseClient;
let businessId: string;
let otherBusinessId: string;

beforeAll(async () => {
  gateway = await startGateway();
  const own = await tenant(gateway, "Shop A");
  client = own.client;
  businessId = own.business.id;
  otherBusinessId = (await tenant(gateway, "Shop B")).business.id;
});

afterAll(async () => {
  client?.realtime.disconnect();
  await gateway?.stop();
});

function probe(id: string): Promise<"live" | "down"> {
  return new Promise((resolve) => probeRealtime({ client: () => client as unknown as RealtimeClient, now: () => Date.now() }, id, resolve));
}

const probeChannels = () => client.getChannels().filter((channel) => channel.topic.includes("devmgr-health:")).length;

/** The probe's channel leaves in a task after the answer: waits for that, up to a bound for a busy machine. */
async function allChannelsLeave(): Promise<void> {
  await vi.waitFor(() => expect(probeChannels()).toBe(0), { timeout: 10_000, interval: 20 });
}

describe("realtime probe against the local backend", () => {
  it("is live on the business's own probe topic and leaves it afterwards", async () => {
    expect(await probe(businessId)).toBe("live");
    await allChannelsLeave();
  });

  it("is down when the topic may not be joined", async () => {
    expect(await probe(otherBusinessId)).toBe("down");
    await allChannelsLeave();
  });
});
