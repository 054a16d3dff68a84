// Several gateway processes on one port (PostgreSQL only): REST answers from any of
// them, and realtime peers that connected through different processes still meet.
import { spawn, type ChildProcess } from "node:child_process";
import { randomBytes, randomUUID } from "node:crypto";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import WebSocket from "ws";
import { createBusiness, createUser } from "../gateway/accounts";
import { openDatabase } from "../gateway/db";
import { migrate } from "../gateway/migrate";

const databaseUrl = process.env.DATABASE_URL;
const main = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../gateway/main.ts");
const anonKey = "sb_publishable_korvane_local";

let child: ChildProcess | undefined;
let url = "";
let dataDir = "";
let user = { email: "", password: "" };
let businessId = "";
const clients: SupabaseClient[] = [];

/**
 * Starts the backend as `make run` does, with `workers` processes, and answers its URL
 * and what all its processes have written to stderr so far (passed on to this
 * process's stderr too).
 */
async function launch(workers: number): Promise<{ child: ChildProcess; url: string; errors: () => string }> {
  const started = spawn(process.execPath, ["--import", "tsx", main], {
    env: {
      ...process.env,
      PORT: "0",
      KORVANE_WORKERS: String(workers),
      KORVANE_BACKEND_DATA: dataDir,
      KORVANE_JWT_SECRET: randomBytes(32).toString("hex"),
      KORVANE_DEMO_PASSWORD: `Demo-${randomBytes(9).toString("base64url")}-1a!`,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let errors = "";
  started.stderr?.on("data", (chunk: Buffer) => {
    errors += chunk.toString();
    process.stderr.write(chunk);
  });
  const address = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the gateway did not start within 30 s")), 30_000);
    started.once("exit", (code) => reject(new Error(`the gateway exited with ${code}`)));
    started.stdout?.on("data", (chunk: Buffer) => {
      const found = /listening on (http:\/\/\S+)/.exec(chunk.toString());
      if (found) {
        clearTimeout(timer);
        resolve(found[1] as string);
      }
    });
  });
  return { child: started, url: address, errors: () => errors };
}

/** `promise`, or a failure naming `what` once `ms` have passed. */
function within<T>(what: string, ms: number, promise: Promise<T>): Promise<T> {
  let timer: NodeJS.Timeout | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

/** A process that exists and has not ended (a zombie has ended). */
function running(pid: number): boolean {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
  } catch {
    return false;
  }
}

/** The process and every process it started. */
function processTree(root: number): number[] {
  const parents = new Map<number, number>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // ended meanwhile
    }
  }
  const tree = [root];
  for (let index = 0; index < tree.length; index += 1) {
    for (const [pid, parent] of parents) if (parent === tree[index]) tree.push(pid);
  }
  return tree;
}

describe.skipIf(!databaseUrl)("several gateway processes", () => {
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
    dataDir = mkdtempSync(path.join(tmpdir(), "korvane-workers-"));
    ({ child, url } = await launch(3));
  }, 40_000);

  afterAll(async () => {
    for (const client of clients) client.realtime.disconnect();
    const running = child;
    if (running && running.exitCode === null) {
      await new Promise<void>((resolve) => {
        const timer = setTimeout(() => {
          running.kill("SIGKILL");
          resolve();
        }, 10_000);
        running.once("exit", () => {
          clearTimeout(timer);
          resolve();
        });
        running.kill("SIGTERM");
      });
    }
    if (dataDir) rmSync(dataDir, { recursive: true, force: true });
  });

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
      const status = await new Promise<string>((resolve) => channel.subscribe((state) => state !== "CLOSED" && resolve(state), 5000));
      expect(status).toBe("SUBSCRIBED");
    }
    expect(await channels[0]?.send({ type: "broadcast", event: "help", payload: { kiosk: 7 } })).toBe("ok");
    const deadline = Date.now() + 5000;
    while (Date.now() < deadline && received.slice(1).some((list) => list.length === 0)) await new Promise((resolve) => setTimeout(resolve, 50));
    expect(received).toEqual([[], [{ kiosk: 7 }], [{ kiosk: 7 }], [{ kiosk: 7 }]]);
  }, 30_000);

  // Every kind of connection a process must end when it stops: a realtime socket
  // (handed from the process that accepted it to the one holding channels), an idle
  // keep-alive connection, and a request still under way (its body never comes).
  async function openConnections(url: string, leaveRealtimeOpen: boolean) {
    const socket = new WebSocket(`${url.replace("http", "ws")}/realtime/v1/websocket?apikey=${anonKey}&vsn=1.0.0`);
    const reply = new Promise<unknown>((resolve) => socket.once("message", (data) => resolve(JSON.parse(String(data)))));
    await within("realtime connection", 5_000, new Promise((resolve, reject) => socket.once("open", resolve).once("error", reject)));
    socket.send(JSON.stringify({ topic: "realtime:lobby", event: "phx_join", payload: {}, ref: "1", join_ref: "1" }));
    expect(await within("realtime join", 5_000, reply)).toMatchObject({ event: "phx_reply", payload: { status: "ok" } });
    if (!leaveRealtimeOpen) {
      socket.close();
      await within("realtime close", 5_000, new Promise((resolve) => socket.once("close", resolve)));
    }
    const agent = new http.Agent({ keepAlive: true });
    const status = await within(
      "REST read",
      5_000,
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
    await within("request under way", 5_000, new Promise<void>((resolve) => {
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

  /** Waits up to 2 s for every one of `pids` to end and answers those still running. */
  async function stillRunningAfter2s(pids: number[]): Promise<number[]> {
    const signalled = Date.now();
    while (Date.now() - signalled < 2_000 && pids.some(running)) await new Promise((resolve) => setTimeout(resolve, 25));
    return pids.filter(running);
  }

  // Each safeguard of stopping is shown by a case of its own, as the others would
  // otherwise mask its absence: the clean stops close every connection and so never
  // wait out the close bound or a process's own deadline; a hung gateway process is
  // killed by the first process; and a gateway process whose first process does not
  // answer still stops within its close bound.
  it.each([
    ["a realtime socket was opened and closed", false, "clean"],
    ["a realtime socket is still open", true, "clean"],
    ["a gateway process is hung", true, "hung gateway process"],
    ["the first process does not answer", true, "hung first process"],
  ] as const)("every process ends within 2 s of SIGTERM when %s", async (_, leaveRealtimeOpen, kind) => {
    const backend = await launch(4);
    const root = backend.child.pid as number;
    let closeConnections = () => undefined as void;
    try {
      closeConnections = await openConnections(backend.url, leaveRealtimeOpen);
      const processes = processTree(root);
      expect(processes.length).toBeGreaterThanOrEqual(5);
      const gatewayProcesses = processes.filter((pid) => pid !== root);
      if (kind === "hung gateway process") {
        process.kill(gatewayProcesses[0] as number, "SIGSTOP");
        backend.child.kill("SIGTERM");
        expect(await stillRunningAfter2s(processes)).toEqual([]);
      } else if (kind === "hung first process") {
        // As a SIGTERM to the whole process group finds them, with the first process stuck.
        process.kill(root, "SIGSTOP");
        for (const pid of gatewayProcesses) process.kill(pid, "SIGTERM");
        expect(await stillRunningAfter2s(gatewayProcesses)).toEqual([]);
        expect(backend.errors()).not.toContain("did not stop within");
      } else {
        backend.child.kill("SIGTERM");
        expect(await stillRunningAfter2s(processes)).toEqual([]);
        // Nothing had to be cut short: no process waited out its close bound or its deadline.
        expect(backend.errors()).not.toContain("did not stop within");
        expect(backend.errors()).not.toContain("still open after");
      }
    } finally {
      closeConnections();
      for (const pid of processTree(root).filter(running)) process.kill(pid, "SIGKILL");
    }
  }, 60_000);
});
