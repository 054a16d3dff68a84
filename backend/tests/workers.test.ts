// Several gateway processes on one port (PostgreSQL only): REST answers from any of
// them, and realtime peers that connected through different processes still meet.
import { spawn, type ChildProcess } from "node:child_process";
import { randomBytes, randomUUID } from "node:crypto";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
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

/** Starts the backend as `make run` does, with `workers` processes, and answers its URL. */
async function launch(workers: number): Promise<{ child: ChildProcess; url: string }> {
  const started = spawn(process.execPath, ["--import", "tsx", main], {
    env: {
      ...process.env,
      PORT: "0",
      KORVANE_WORKERS: String(workers),
      KORVANE_BACKEND_DATA: dataDir,
      KORVANE_JWT_SECRET: randomBytes(32).toString("hex"),
      KORVANE_DEMO_PASSWORD: `Demo-${randomBytes(9).toString("base64url")}-1a!`,
    },
    stdio: ["ignore", "pipe", "inherit"],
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
  return { child: started, url: address };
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

  it.each([
    ["a realtime socket was opened and closed", false],
    ["a realtime socket is still open", true],
  ])("every process ends within 2 s of SIGTERM when %s", async (_, leaveOpen) => {
    const backend = await launch(4);
    try {
      const socket = new WebSocket(`${backend.url.replace("http", "ws")}/realtime/v1/websocket?apikey=${anonKey}&vsn=1.0.0`);
      const reply = new Promise<unknown>((resolve) => socket.once("message", (data) => resolve(JSON.parse(String(data)))));
      await new Promise((resolve, reject) => socket.once("open", resolve).once("error", reject));
      socket.send(JSON.stringify({ topic: "realtime:lobby", event: "phx_join", payload: {}, ref: "1", join_ref: "1" }));
      expect(await reply).toMatchObject({ event: "phx_reply", payload: { status: "ok" } });
      if (!leaveOpen) {
        socket.close();
        await new Promise((resolve) => socket.once("close", resolve));
      }
      // And an idle keep-alive connection after a REST answer.
      const agent = new http.Agent({ keepAlive: true });
      const status = await new Promise<number>((resolve, reject) =>
        http.get(`${backend.url}/rest/v1/businesses?select=id`, { agent, headers: { apikey: anonKey } }, (response) => {
          response.resume();
          response.once("end", () => resolve(response.statusCode ?? 0));
        }).once("error", reject),
      );
      expect(status).toBe(200);

      const processes = processTree(backend.child.pid as number);
      expect(processes.length).toBeGreaterThanOrEqual(5);
      backend.child.kill("SIGTERM");
      const signalled = Date.now();
      while (Date.now() - signalled < 2_000 && processes.some(running)) await new Promise((resolve) => setTimeout(resolve, 25));
      expect(processes.filter(running)).toEqual([]);
      socket.terminate();
      agent.destroy();
    } finally {
      for (const pid of processTree(backend.child.pid as number).filter(running)) process.kill(pid, "SIGKILL");
    }
  }, 60_000);
});
