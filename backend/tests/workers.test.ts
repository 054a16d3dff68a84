// The backend in processes of its own. One gateway process (on either database) and
// several on one port (PostgreSQL only): REST answers from any of them, realtime peers
// that connected through different processes still meet, a connection handed between
// them loses nothing, no client's reset ends a process, and stopping ends every one.
import { randomBytes, randomUUID } from "node:crypto";
import http from "node:http";
import net from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import WebSocket from "ws";
import { createBusiness, createUser } from "../gateway/accounts";
import { openDatabase } from "../gateway/db";
import { migrate } from "../gateway/migrate";
import { checkHandOverSupport } from "../gateway/workers";
import { anonKey, launch, processTree, running, START_BOUND_MS, within, type Backend } from "./processes";

const databaseUrl = process.env.DATABASE_URL;
const holdHandOver = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "hold-handover.ts");
// Bounds for "never hangs" (an answer that comes at all), with room for a busy machine;
// how fast the backend answers and stops is measured by the benchmarks.
const ANSWER_BOUND_MS = 30_000;
const STOP_BOUND_MS = 20_000;

/** Polls `found` until it answers something other than undefined; fails naming `what` after the answer bound. */
async function waitFor<T>(what: string, found: () => T | undefined): Promise<T> {
  const until = Date.now() + ANSWER_BOUND_MS;
  for (;;) {
    const value = found();
    if (value !== undefined) return value;
    if (Date.now() > until) throw new Error(`${what}: no answer within ${ANSWER_BOUND_MS} ms`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

/** A TCP connection to the backend at `url`, with everything it has received so far. */
async function rawConnection(url: string): Promise<{ socket: net.Socket; received: () => Buffer }> {
  const { hostname, port } = new URL(url);
  // Half-open allowed: the client never answers the server's end with its own, so a
  // reset reaches a connection the server has not closed yet.
  const socket = net.connect({ port: Number(port), host: hostname, allowHalfOpen: true });
  socket.on("error", () => undefined);
  let received = Buffer.alloc(0);
  socket.on("data", (chunk: Buffer) => (received = Buffer.concat([received, chunk])));
  await within("TCP connection", ANSWER_BOUND_MS, new Promise((resolve, reject) => socket.once("connect", resolve).once("error", reject)));
  return { socket, received: () => received };
}

function upgradeRequest(url: string, query: string): string {
  const { host } = new URL(url);
  return (
    `GET /realtime/v1/websocket?${query} HTTP/1.1\r\nHost: ${host}\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n` +
    `Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: ${randomBytes(16).toString("base64")}\r\n\r\n`
  );
}

/** A client's WebSocket text frame (masked, as a client must send it); `text` under 126 bytes. */
function maskedTextFrame(text: string): Buffer {
  const payload = Buffer.from(text);
  const mask = randomBytes(4);
  return Buffer.concat([Buffer.from([0x81, 0x80 | payload.length]), mask, payload.map((byte, index) => byte ^ (mask[index % 4] as number))]);
}

/** The text of the first WebSocket frame after the upgrade answer in `received`, once it is whole. */
function firstTextFrame(received: Buffer): string | undefined {
  const start = received.indexOf("\r\n\r\n");
  if (start < 0 || received.length < start + 6) return undefined;
  let offset = start + 4 + 2;
  let length = (received[start + 5] as number) & 0x7f;
  if (length === 126) {
    length = received.readUInt16BE(offset);
    offset += 2;
  }
  return received.length >= offset + length ? received.subarray(offset, offset + length).toString() : undefined;
}

/** An upgrade refused for its key, whose client then resets the connection. */
async function refusedUpgradeThenReset(url: string) {
  const { socket, received } = await rawConnection(url);
  socket.write(upgradeRequest(url, "apikey=wrong&vsn=1.0.0"));
  const answer = await waitFor("refused upgrade", () => (received().includes("Invalid API key") ? received().toString() : undefined));
  expect(answer).toMatch(/^HTTP\/1\.1 401 /);
  socket.resetAndDestroy();
}

/** A realtime socket joined to a topic, with a check that it still answers. */
async function joinedSocket(url: string) {
  const socket = new WebSocket(`${url.replace("http", "ws")}/realtime/v1/websocket?apikey=${anonKey}&vsn=1.0.0`);
  socket.on("error", () => undefined);
  const messages: { ref?: string; event?: string; payload?: { status?: string } }[] = [];
  socket.on("message", (data) => messages.push(JSON.parse(String(data))));
  const reply = (ref: string) => waitFor(`realtime reply ${ref}`, () => messages.find((message) => message.ref === ref));
  await within("realtime connection", ANSWER_BOUND_MS, new Promise((resolve, reject) => socket.once("open", resolve).once("error", reject)));
  socket.send(JSON.stringify({ topic: "realtime:lobby", event: "phx_join", payload: {}, ref: "join", join_ref: "join" }));
  expect(await reply("join")).toMatchObject({ event: "phx_reply", payload: { status: "ok" } });
  let beats = 0;
  return {
    socket,
    async heartbeat() {
      beats += 1;
      const ref = `beat-${beats}`;
      socket.send(JSON.stringify({ topic: "phoenix", event: "heartbeat", payload: {}, ref }));
      return reply(ref);
    },
  };
}

async function restStatus(url: string): Promise<number> {
  const response = await within("REST read", ANSWER_BOUND_MS, fetch(`${url}/rest/v1/businesses?select=id`, { headers: { apikey: anonKey } }));
  await response.arrayBuffer();
  return response.status;
}

/**
 * A client that resets its connection after a refused upgrade ends nothing: the
 * process that refused it answers the next refused upgrade, a joined realtime socket
 * stays joined and REST still answers.
 */
async function expectResetSurvived(backend: Backend) {
  const joined = await joinedSocket(backend.url);
  try {
    await refusedUpgradeThenReset(backend.url);
    // The same process refuses this one, after it has seen the reset.
    await refusedUpgradeThenReset(backend.url);
    expect(await restStatus(backend.url)).toBe(200);
    expect(await joined.heartbeat()).toMatchObject({ event: "phx_reply", payload: { status: "ok" } });
    expect(joined.socket.readyState).toBe(WebSocket.OPEN);
    expect(backend.child.exitCode).toBeNull();
    expect(backend.errors()).not.toMatch(/ECONNRESET|exited \(/);
  } finally {
    joined.socket.terminate();
  }
}

it("refuses to start several processes on a Node release whose TCP handles cannot stop reading", async () => {
  await expect(checkHandOverSupport()).resolves.toBeUndefined();
  // The handle class of connections, taken from a listening socket's handle.
  const server = net.createServer().listen(0, "127.0.0.1");
  await new Promise((resolve) => server.once("listening", resolve));
  const handleClass = Object.getPrototypeOf((server as unknown as { _handle: object })._handle) as { readStop?: unknown };
  server.close();
  handleClass.readStop = undefined;
  try {
    await expect(checkHandOverSupport()).rejects.toThrow(/offers no readStop\(\) on TCP handles/);
  } finally {
    delete handleClass.readStop;
  }
  await expect(checkHandOverSupport()).resolves.toBeUndefined();
});

describe("one gateway process", () => {
  let backend: Backend | undefined;
  beforeAll(async () => {
    backend = await launch({ workers: 1, databaseUrl });
  }, START_BOUND_MS + 30_000);
  afterAll(() => backend?.stop(), STOP_BOUND_MS + 10_000);

  it("outlives a client that resets its connection after a refused realtime upgrade", () => expectResetSurvived(backend as Backend), 120_000);
});

describe.skipIf(!databaseUrl)("several gateway processes", () => {
  let backend: Backend | undefined;
  let url = "";
  let user = { email: "", password: "" };
  let businessId = "";
  const clients: SupabaseClient[] = [];

  beforeAll(async () => {
    const db = await openDatabase({ databaseUrl });
    try {
      await migrate(db);
      const business = await createBusiness(db, { name: "Shop W" });
      businessId = business.id;
      user = { email: `w-${randomUUID()}@example.test`, password: `Pw-${randomBytes(9).toString("base64url")}9!` };
      await createUser(db, { businessId, role: "owner", ...user });
    } finally {
      await db.close();
    }
    backend = await launch({ workers: 4, databaseUrl, preload: holdHandOver });
    url = backend.url;
  }, START_BOUND_MS + 30_000);

  afterAll(async () => {
    for (const client of clients) client.realtime.disconnect();
    await backend?.stop();
  }, STOP_BOUND_MS + 10_000);

  async function signedIn(): Promise<SupabaseClient> {
    const client = createClient(url, anonKey, {
      auth: { persistSession: false, autoRefreshToken: false },
      realtime: { transport: WebSocket as unknown as typeof globalThis.WebSocket },
    });
    clients.push(client);
    const { error } = await client.auth.signInWithPassword(user);
    if (error) throw new Error(`sign-in failed: ${error.message}`);
    return client;
  }

  it("answers REST from every process and brings realtime peers of all of them together", async () => {
    const peers = await Promise.all(Array.from({ length: 4 }, () => signedIn()));
    for (const peer of peers) {
      const { data, error } = await peer.from("businesses").select("name");
      expect(error).toBeNull();
      expect(data).toEqual([{ name: "Shop W" }]);
    }

    const topic = `assist:${businessId}`;
    const received = peers.map(() => [] as unknown[]);
    const channels = peers.map((peer, index) =>
      peer.channel(topic).on("broadcast", { event: "help" }, (message) => (received[index] as unknown[]).push(message.payload)),
    );
    // Connections are spread over the processes in turn, so these four use at least two.
    for (const channel of channels) {
      const status = await new Promise<string>((resolve) => channel.subscribe((state) => state !== "CLOSED" && resolve(state), ANSWER_BOUND_MS));
      expect(status).toBe("SUBSCRIBED");
    }
    expect(await channels[0]?.send({ type: "broadcast", event: "help", payload: { kiosk: 7 } })).toBe("ok");
    const deadline = Date.now() + ANSWER_BOUND_MS;
    while (Date.now() < deadline && received.slice(1).some((list) => list.length === 0)) await new Promise((resolve) => setTimeout(resolve, 50));
    expect(received).toEqual([[], [{ kiosk: 7 }], [{ kiosk: 7 }], [{ kiosk: 7 }]]);
  }, 120_000);

  it("outlives a client that resets its connection after a refused realtime upgrade", () => expectResetSurvived(backend as Backend), 120_000);

  // A connection is passed from the process that accepted it, through the first process,
  // to the one holding the channels; each of the first two stops reading it before
  // passing it on. The hand-over is held until the client's join has reached the
  // connection, so a process that still read it would take the join and lose it.
  it("answers a join the client wrote while its connection was being handed between processes", async () => {
    const { socket, received } = await rawConnection(url);
    try {
      socket.write(upgradeRequest(url, `apikey=${anonKey}&vsn=1.0.0&hold-handover=1`));
      await waitFor("hand-over", () => (backend?.errors().includes(`hand-over held: ${socket.localPort}\n`) ? true : undefined));
      socket.write(maskedTextFrame(JSON.stringify({ topic: "realtime:lobby", event: "phx_join", payload: {}, ref: "1", join_ref: "1" })));
      const reply = await waitFor("join reply", () => firstTextFrame(received()));
      expect(received().toString("latin1")).toMatch(/^HTTP\/1\.1 101 /);
      expect(JSON.parse(reply)).toMatchObject({ ref: "1", event: "phx_reply", payload: { status: "ok" } });
    } finally {
      socket.destroy();
    }
  }, 120_000);


  // Every kind of connection a process must end when it stops: a realtime socket
  // (handed from the process that accepted it to the one holding channels), an idle
  // keep-alive connection, and a request still under way (its body never comes).
  async function openConnections(url: string, leaveRealtimeOpen: boolean) {
    const socket = new WebSocket(`${url.replace("http", "ws")}/realtime/v1/websocket?apikey=${anonKey}&vsn=1.0.0`);
    const reply = new Promise<unknown>((resolve) => socket.once("message", (data) => resolve(JSON.parse(String(data)))));
    await within("realtime connection", ANSWER_BOUND_MS, new Promise((resolve, reject) => socket.once("open", resolve).once("error", reject)));
    socket.send(JSON.stringify({ topic: "realtime:lobby", event: "phx_join", payload: {}, ref: "1", join_ref: "1" }));
    expect(await within("realtime join", ANSWER_BOUND_MS, reply)).toMatchObject({ event: "phx_reply", payload: { status: "ok" } });
    if (!leaveRealtimeOpen) {
      socket.close();
      await within("realtime close", ANSWER_BOUND_MS, new Promise((resolve) => socket.once("close", resolve)));
    }
    const agent = new http.Agent({ keepAlive: true });
    const status = await within(
      "REST read",
      ANSWER_BOUND_MS,
      new Promise<number>((resolve, reject) =>
        http.get(`${url}/rest/v1/businesses?select=id`, { agent, headers: { apikey: anonKey } }, (response) => {
          response.resume();
          response.once("end", () => resolve(response.statusCode ?? 0));
        }).once("error", reject),
      ),
    );
    expect(status).toBe(200);
    // The server answers "100 Continue" once it has taken the request, which then waits for its body.
    const { hostname, port } = new URL(url);
    const pending = net.connect(Number(port), hostname);
    pending.on("error", () => undefined);
    pending.write(
      `POST /rest/v1/print_job_history HTTP/1.1\r\nHost: ${hostname}\r\napikey: ${anonKey}\r\ncontent-type: application/json\r\ncontent-length: 100\r\nexpect: 100-continue\r\n\r\n`,
    );
    let heard = "";
    await within("request under way", ANSWER_BOUND_MS, new Promise<void>((resolve) => {
      pending.on("data", (chunk: Buffer) => {
        heard += chunk.toString();
        if (heard.includes("100 Continue")) resolve();
      });
    }));
    return () => {
      socket.terminate();
      agent.destroy();
      pending.destroy();
    };
  }

  /**
   * Waits for every one of `pids` to end and answers those still running after the
   * bound. Each process ends by what the backend itself does: nothing else ends a
   * stopped (SIGSTOP) process, and the test kills nothing before the bound. How soon
   * they end (within about 2 s) is measured by the shutdown benchmark.
   */
  async function stillRunningAfterStop(pids: number[]): Promise<number[]> {
    const signalled = Date.now();
    while (Date.now() - signalled < STOP_BOUND_MS && pids.some(running)) await new Promise((resolve) => setTimeout(resolve, 25));
    return pids.filter(running);
  }

  // Each safeguard of stopping is shown by a case of its own, as the others would
  // otherwise mask its absence: the clean stops close every connection and so never
  // wait out the close bound or a process's own deadline; a hung gateway process is
  // killed by the first process; and a gateway process whose first process does not
  // answer still stops by itself.
  it.each([
    ["a realtime socket was opened and closed", false, "clean"],
    ["a realtime socket is still open", true, "clean"],
    ["a gateway process is hung", true, "hung gateway process"],
    ["the first process does not answer", true, "hung first process"],
  ] as const)("every process ends after SIGTERM when %s", async (_, leaveRealtimeOpen, kind) => {
    const stopping = await launch({ workers: 4, databaseUrl });
    const root = stopping.child.pid as number;
    let closeConnections = () => undefined as void;
    try {
      closeConnections = await openConnections(stopping.url, leaveRealtimeOpen);
      const processes = processTree(root);
      expect(processes.length).toBeGreaterThanOrEqual(5);
      const gatewayProcesses = processes.filter((pid) => pid !== root);
      if (kind === "hung gateway process") {
        process.kill(gatewayProcesses[0] as number, "SIGSTOP");
        stopping.child.kill("SIGTERM");
        expect(await stillRunningAfterStop(processes)).toEqual([]);
      } else if (kind === "hung first process") {
        // As a SIGTERM to the whole process group finds them, with the first process stuck.
        process.kill(root, "SIGSTOP");
        for (const pid of gatewayProcesses) process.kill(pid, "SIGTERM");
        expect(await stillRunningAfterStop(gatewayProcesses)).toEqual([]);
        expect(stopping.errors()).not.toContain("did not stop within");
      } else {
        stopping.child.kill("SIGTERM");
        expect(await stillRunningAfterStop(processes)).toEqual([]);
        // Nothing had to be cut short: no process waited out its close bound or its deadline.
        expect(stopping.errors()).not.toContain("did not stop within");
        expect(stopping.errors()).not.toContain("still open after");
      }
    } finally {
      closeConnections();
      for (const pid of processTree(root).filter(running)) process.kill(pid, "SIGKILL");
      await stopping.stop();
    }
  }, START_BOUND_MS + 2 * STOP_BOUND_MS + 30_000);
});
