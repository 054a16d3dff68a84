// Several gateway processes on one port (PostgreSQL only): REST answers from any of
// them, and realtime peers that connected through different processes still meet.
import { spawn, type ChildProcess } from "node:child_process";
import { randomBytes, randomUUID } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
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
    child = spawn(process.execPath, ["--import", "tsx", main], {
      env: {
        ...process.env,
        PORT: "0",
        KORVANE_WORKERS: "3",
        KORVANE_BACKEND_DATA: dataDir,
        KORVANE_JWT_SECRET: randomBytes(32).toString("hex"),
        KORVANE_DEMO_PASSWORD: `Demo-${randomBytes(9).toString("base64url")}-1a!`,
      },
      stdio: ["ignore", "pipe", "inherit"],
    });
    url = await new Promise<string>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("the gateway did not start within 30 s")), 30_000);
      child?.once("exit", (code) => reject(new Error(`the gateway exited with ${code}`)));
      child?.stdout?.on("data", (chunk: Buffer) => {
        const found = /listening on (http:\/\/\S+)/.exec(chunk.toString());
        if (found) {
          clearTimeout(timer);
          resolve(found[1] as string);
        }
      });
    });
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
});
