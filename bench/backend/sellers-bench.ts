// Concurrent sellers: each signs in and records till sales through the gateway (a
// child process, as `make run` starts it) one after the other, on the PostgreSQL
// server of DATABASE_URL and on PGlite in a temporary data folder. Reports sales per
// second and the latency of a sale (median, 99th percentile, slowest).
//   usage: npx tsx bench/backend/sellers-bench.ts [--seconds 5] [--sellers 8] [--gateway other/backend/gateway/main.ts]
import { spawn, type ChildProcess } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import http from "node:http";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const args = process.argv.slice(2);
const option = (name: string, fallback: number) => {
  const index = args.indexOf(`--${name}`);
  return index >= 0 ? Number(args[index + 1]) : fallback;
};
const SECONDS = option("seconds", 5);
const SELLERS = option("sellers", 8);
// Another checkout's gateway may be named to compare two versions on one machine.
const gatewayIndex = args.indexOf("--gateway");
const GATEWAY_MAIN = gatewayIndex >= 0 ? path.resolve(args[gatewayIndex + 1] as string) : path.join(root, "backend/gateway/main.ts");
const anonKey = process.env.KORVANE_ANON_KEY || "sb_publishable_korvane_local";

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => (typeof address === "object" && address ? resolve(address.port) : reject(new Error("no port"))));
    });
  });
}

async function startGateway(port: number, password: string, env: Record<string, string | undefined>): Promise<ChildProcess> {
  const child = spawn(process.execPath, ["--import", "tsx", GATEWAY_MAIN], {
    cwd: root,
    env: { ...process.env, ...env, PORT: String(port), KORVANE_JWT_SECRET: randomBytes(32).toString("hex"), KORVANE_DEMO_PASSWORD: password },
    stdio: ["ignore", "pipe", "inherit"],
  });
  await new Promise<void>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("gateway did not start within 60 s")), 60_000);
    child.once("exit", (code) => reject(new Error(`gateway exited with ${code}`)));
    child.stdout?.on("data", (chunk: Buffer) => {
      if (chunk.toString().includes("listening on")) {
        clearTimeout(timer);
        resolve();
      }
    });
  });
  return child;
}

const agent = new http.Agent({ keepAlive: true, maxSockets: 64 });

function request(url: string, method: string, headers: Record<string, string>, body?: string): Promise<{ status: number; text: string }> {
  return new Promise((resolve, reject) => {
    const outgoing = http.request(url, { method, headers, agent }, (response) => {
      const chunks: Buffer[] = [];
      response.on("data", (chunk: Buffer) => chunks.push(chunk));
      response.on("end", () => resolve({ status: response.statusCode ?? 0, text: Buffer.concat(chunks).toString() }));
    });
    outgoing.on("error", reject);
    outgoing.end(body);
  });
}

function percentile(sorted: number[], fraction: number): number {
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * fraction))] ?? NaN;
}

async function run(kind: string, env: Record<string, string | undefined>) {
  const port = await freePort();
  const password = `Bench-${randomBytes(9).toString("base64url")}-1a!`;
  const gateway = await startGateway(port, password, env);
  const base = `http://127.0.0.1:${port}`;
  try {
    const sellers = await Promise.all(
      Array.from({ length: SELLERS }, async () => {
        const signIn = await request(
          `${base}/auth/v1/token?grant_type=password`,
          "POST",
          { apikey: anonKey, "content-type": "application/json" },
          JSON.stringify({ email: "owner@demo.korvane.test", password }),
        );
        const session = JSON.parse(signIn.text) as { access_token: string };
        return { apikey: anonKey, authorization: `Bearer ${session.access_token}`, "content-type": "application/json" };
      }),
    );
    const first = sellers[0] as Record<string, string>;
    const [business] = JSON.parse((await request(`${base}/rest/v1/businesses?select=id`, "GET", first)).text) as { id: string }[];
    const [store] = JSON.parse((await request(`${base}/rest/v1/stores?select=id`, "GET", first)).text) as { id: string }[];
    const sale = (seller: number, index: number) =>
      JSON.stringify({
        p_business_id: business?.id,
        p_store_id: store?.id,
        p_items: [
          { name: "Tea", quantity: 2, unit_price: 2.5 },
          { name: "Scone", quantity: 1, unit_price: 3 },
          { name: "Jam", quantity: 1, unit_price: 1.25 },
        ],
        p_total_amount: 9.25,
        p_payment_method: "cash",
        p_idempotency_key: `${kind}-${seller}-${index}`,
      });
    const latencies: number[] = [];
    const deadline = performance.now() + SECONDS * 1000;
    const started = performance.now();
    await Promise.all(
      sellers.map(async (headers, seller) => {
        for (let index = 0; performance.now() < deadline; index += 1) {
          const begun = performance.now();
          const answer = await request(`${base}/rest/v1/rpc/create_pos_sale`, "POST", headers, sale(seller, index));
          if (answer.status !== 200) throw new Error(`sale answered ${answer.status}: ${answer.text}`);
          latencies.push(performance.now() - begun);
        }
      }),
    );
    const elapsed = (performance.now() - started) / 1000;
    latencies.sort((x, y) => x - y);
    console.log(
      `  ${kind.padEnd(10)} ${String(SELLERS).padStart(3)} sellers ${(latencies.length / elapsed).toFixed(0).padStart(6)} sales/s   ` +
        `p50 ${percentile(latencies, 0.5).toFixed(1)} ms   p99 ${percentile(latencies, 0.99).toFixed(1)} ms   slowest ${(latencies.at(-1) ?? NaN).toFixed(1)} ms`,
    );
  } finally {
    gateway.kill("SIGTERM");
    await new Promise((resolve) => gateway.once("exit", resolve));
  }
}

async function main() {
  console.log(`concurrent sellers (${SECONDS} s, create_pos_sale with three lines through the gateway)`);
  if (process.env.DATABASE_URL) await run("PostgreSQL", { DATABASE_URL: process.env.DATABASE_URL });
  const dataDir = mkdtempSync(path.join(tmpdir(), "korvane-bench-"));
  try {
    await run("PGlite", { DATABASE_URL: undefined, KORVANE_BACKEND_DATA: dataDir });
  } finally {
    agent.destroy();
    rmSync(dataDir, { recursive: true, force: true });
  }
}

main().catch((error: unknown) => {
  console.error(`sellers-bench: ${error instanceof Error ? error.message : String(error)}`);
  process.exit(1);
});
