// Realtime channels through the installed realtime client: join, leave, broadcast,
// presence by role, and the refusals.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { createClient, type RealtimeChannel, type SupabaseClient } from "@supabase/supabase-js";
import WebSocket from "ws";
import type { TestGateway } from "../gateway/testing";
import { anonymousClient, startGateway, tenant } from "./support";

let gateway: TestGateway;
let a: Awaited<ReturnType<typeof tenant>>;
let b: Awaited<ReturnType<typeof tenant>>;
const clients: SupabaseClient[] = [];

beforeAll(async () => {
  gateway = await startGateway();
  a = await tenant(gateway, "Shop A");
  b = await tenant(gateway, "Shop B");
  clients.push(a.client, b.client);
});

afterAll(async () => {
  for (const client of clients) client.realtime.disconnect();
  await gateway?.stop();
});

function subscribe(channel: RealtimeChannel): Promise<string> {
  return new Promise((resolve) => {
    channel.subscribe((status) => {
      if (status !== "CLOSED") resolve(status);
    }, 5000);
  });
}

function until(check: () => boolean, timeoutMs = 5000): Promise<void> {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const timer = setInterval(() => {
      if (check()) {
        clearInterval(timer);
        resolve();
      } else if (Date.now() - started > timeoutMs) {
        clearInterval(timer);
        reject(new Error("condition not met in time"));
      }
    }, 20);
  });
}

function displayCount(channel: RealtimeChannel): number {
  return Object.values(channel.presenceState())
    .flat()
    .filter((presence) => (presence as { role?: string }).role === "display").length;
}

describe("joining", () => {
  it.each(["1.0.0", "2.0.0"])("answers SUBSCRIBED to a join with serializer %s and leaves cleanly", async (vsn) => {
    const session = (await a.client.auth.getSession()).data.session;
    const client = createClient(gateway.url, gateway.anonKey, {
      auth: { persistSession: false, autoRefreshToken: false },
      realtime: { transport: WebSocket as unknown as typeof globalThis.WebSocket, vsn },
    });
    clients.push(client);
    client.realtime.setAuth(session?.access_token ?? null);
    const channel = client.channel(`devmgr-health:${a.business.id}:${Date.now()}`);
    expect(await subscribe(channel)).toBe("SUBSCRIBED");
    expect(await client.removeChannel(channel)).toBe("ok");
  });

  it.each([
    ["a user of another business", "a business topic", () => b.client, () => `pos-display:${a.business.id}`],
    ["the public key alone", "a business topic", () => anonymousClient(gateway), () => `pos-display:${a.business.id}`],
    ["a user of another business", "a store topic", () => b.client, () => `store:${a.business.storeId}`],
    ["a user of another business", "a user topic", () => b.client, () => `user:${a.owner.id}`],
  ])("refuses %s on %s", async (_, __, client, topic) => {
    const channel = client().channel(topic());
    expect(await subscribe(channel)).toBe("CHANNEL_ERROR");
  });

  it("lets a user join their own user topic and their business's store topic", async () => {
    for (const topic of [`user:${b.owner.id}`, `store:${b.business.storeId}`]) {
      const channel = b.client.channel(topic);
      expect(await subscribe(channel)).toBe("SUBSCRIBED");
      await b.client.removeChannel(channel);
    }
  });

  it("refuses a join with a forged token", async () => {
    const client = anonymousClient(gateway);
    clients.push(client);
    client.realtime.setAuth("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ4In0.forged");
    expect(await subscribe(client.channel("lobby"))).toBe("CHANNEL_ERROR");
  });
});

describe("the socket", () => {
  function open(apikey: string): Promise<WebSocket> {
    const socket = new WebSocket(`${gateway.url.replace("http", "ws")}/realtime/v1/websocket?apikey=${apikey}&vsn=2.0.0`);
    return new Promise((resolve, reject) => {
      socket.once("open", () => resolve(socket));
      socket.once("error", reject);
    });
  }

  it("answers a heartbeat on the phoenix topic", async () => {
    const socket = await open(gateway.anonKey);
    const reply = new Promise<unknown>((resolve) => socket.once("message", (data) => resolve(JSON.parse(String(data)))));
    socket.send(JSON.stringify([null, "7", "phoenix", "heartbeat", {}]));
    expect(await reply).toEqual([null, "7", "phoenix", "phx_reply", { status: "ok", response: {} }]);
    socket.close();
  });

  it("refuses a connection without the public key", async () => {
    await expect(open("wrong-key")).rejects.toThrow(/401/);
  });
});

describe("presence and broadcast", () => {
  it("counts the peers present with the role display, and drops a peer that leaves", async () => {
    const displayUser = await gateway.createUser({ businessId: a.business.id, role: "staff" });
    const displayClient = anonymousClient(gateway);
    clients.push(displayClient);
    await displayClient.auth.signInWithPassword({ email: displayUser.email, password: displayUser.password });

    const topic = `pos-display:${a.business.id}`;
    const display = displayClient.channel(topic, { config: { presence: { key: "display-1" } } });
    display.on("presence", { event: "sync" }, () => undefined);
    expect(await subscribe(display)).toBe("SUBSCRIBED");
    await display.track({ role: "display", register: "Front" });

    const register = a.client.channel(topic);
    register.on("presence", { event: "sync" }, () => undefined);
    expect(await subscribe(register)).toBe("SUBSCRIBED");
    await register.track({ role: "register" });

    await until(() => displayCount(register) === 1 && Object.keys(register.presenceState()).length === 2);
    await displayClient.removeChannel(display);
    await until(() => displayCount(register) === 0);
    await a.client.removeChannel(register);
  });

  it("delivers a broadcast to the other peers of the topic, not to the sender", async () => {
    const peer = await gateway.createUser({ businessId: a.business.id, role: "staff" });
    const peerClient = anonymousClient(gateway);
    clients.push(peerClient);
    await peerClient.auth.signInWithPassword({ email: peer.email, password: peer.password });

    const topic = `assist:${a.business.id}`;
    const received: unknown[] = [];
    const sentBack: unknown[] = [];
    const listener = peerClient.channel(topic).on("broadcast", { event: "help" }, (message) => received.push(message.payload));
    const sender = a.client.channel(topic).on("broadcast", { event: "help" }, (message) => sentBack.push(message.payload));
    expect(await subscribe(listener)).toBe("SUBSCRIBED");
    expect(await subscribe(sender)).toBe("SUBSCRIBED");

    expect(await sender.send({ type: "broadcast", event: "help", payload: { kiosk: 3 } })).toBe("ok");
    await until(() => received.length === 1);
    expect(received).toEqual([{ kiosk: 3 }]);
    expect(sentBack).toEqual([]);
  });
});
