// Gateway overhead on PostgreSQL: the hardware read and the audit insert through the
// gateway (a child process, as `make run` starts it) against the same statements sent
// directly with pg. Needs DATABASE_URL (run through scripts/bench-backend.sh).
//   usage: npx tsx bench/backend/gateway-bench.ts [--seconds 5] [--concurrency 16] [--gateway other/backend/gateway/main.ts]
//          [--baseline other/backend/gateway/main.ts]   (a second gateway measured in the same run, for before/after)
import { spawn, type ChildProcess } from "node:child_process";
import { randomBytes } from "node:crypto";
import http from "node:http";
import { createServer } from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";
import pg from "pg";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const args = process.argv.slice(2);
const option = (name: string, fallback: number) => {
  const index = args.indexOf(`--${name}`);
  return index >= 0 ? Number(args[index + 1]) : fallback;
};
const SECONDS = option("seconds", 5);
const CONCURRENCY = option("concurrency", 16);
const LATENCY_SAMPLES = option("samples", 2000);

// Another checkout's gateway may be named to compare two versions on one machine.
const gatewayIndex = args.indexOf("--gateway");
const GATEWAY_MAIN = gatewayIndex >= 0 ? path.resolve(args[gatewayIndex + 1] as string) : path.join(root, "backend/gateway/main.ts");
const baselineIndex = args.indexOf("--baseline");
const BASELINE_MAIN = baselineIndex >= 0 ? path.resolve(args[baselineIndex + 1] as string) : null;
const databaseUrl = process.env.DATABASE_URL;
if (!databaseUrl) {
  console.error("gateway-bench: DATABASE_URL is not set (run scripts/bench-backend.sh)");
  process.exit(1);
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => (typeof address === "object" && address ? resolve(address.port) : reject(new Error("no port"))));
    });
  });
}

async function startGateway(port: number, password: string, main = GATEWAY_MAIN, extraEnv: Record<string, string> = {}): Promise<ChildProcess> {
  const child = spawn(process.execPath, ["--import", "tsx", main], {
    cwd: root,
    env: {
      ...process.env,
      PORT: String(port),
      DATABASE_URL: databaseUrl,
      KORVANE_JWT_SECRET: randomBytes(32).toString("hex"),
      KORVANE_DEMO_PASSWORD: password,
      ...extraEnv,
    },
    stdio: ["ignore", "pipe", "inherit"],
  });
  await new Promise<void>((resolve, reject) => {
    child.once("exit", (code) => reject(new Error(`gateway exited with ${code}`)));
    child.stdout?.on("data", (chunk: Buffer) => {
      if (chunk.toString().includes("listening on")) resolve();
    });
  });
  return child;
}

// Node's own keep-alive client: the benchmark should time the gateway, not a heavier
// HTTP client in front of it.
const agent = new http.Agent({ keepAlive: true, maxSockets: CONCURRENCY });

function request(url: string, method: string, headers: Record<string, string>, body?: string): Promise<number> {
  return new Promise((resolve, reject) => {
    const outgoing = http.request(url, { method, headers, agent }, (response) => {
      response.resume();
      response.on("end", () => resolve(response.statusCode ?? 0));
    });
    outgoing.on("error", reject);
    outgoing.end(body);
  });
}

interface Figures {
  rps: number;
  medianMs: number;
  /** CPU time of this benchmark's own process per request under load: its share of the cost of asking. */
  clientUsPerRequest: number;
}

function median(values: number[]): number {
  const sorted = [...values].sort((x, y) => x - y);
  return sorted[Math.floor(sorted.length / 2)] ?? NaN;
}

// The ways of doing one thing are measured interleaved (a latency sample of each in
// turn, then short throughput slices of each in turn), so a change in the machine's
// load during the run touches all of them alike and their ratios stay comparable.
const SLICES = 10;

// Each way is warmed up one request at a time and then at full concurrency, so that
// every connection it opens (to the server, and the server's own to the database, each
// with its caller's settings and prepared statement) is open before anything is timed.
const WARM_UP = 200;

async function measureTogether(works: (() => Promise<void>)[]): Promise<Figures[]> {
  for (const work of works) {
    for (let index = 0; index < WARM_UP; index += 1) await work();
    await Promise.all(Array.from({ length: CONCURRENCY }, async () => {
      for (let index = 0; index < WARM_UP; index += 1) await work();
    }));
  }
  const latencies = works.map(() => [] as number[]);
  for (let index = 0; index < LATENCY_SAMPLES; index += 1) {
    for (const [which, work] of works.entries()) {
      const started = performance.now();
      await work();
      (latencies[which] as number[]).push(performance.now() - started);
    }
  }
  const done = works.map(() => 0);
  const spent = works.map(() => 0);
  const clientCpu = works.map(() => 0);
  for (let slice = 0; slice < SLICES; slice += 1) {
    for (const [which, work] of works.entries()) {
      const cpuBefore = process.cpuUsage();
      const started = performance.now();
      const deadline = started + (SECONDS * 1000) / SLICES;
      await Promise.all(
        Array.from({ length: CONCURRENCY }, async () => {
          while (performance.now() < deadline) {
            await work();
            done[which] = (done[which] as number) + 1;
          }
        }),
      );
      spent[which] = (spent[which] as number) + (performance.now() - started);
      const cpu = process.cpuUsage(cpuBefore);
      clientCpu[which] = (clientCpu[which] as number) + cpu.user + cpu.system;
    }
  }
  return works.map((_, which) => ({
    rps: (done[which] as number) / ((spent[which] as number) / 1000),
    medianMs: median(latencies[which] as number[]),
    clientUsPerRequest: (clientCpu[which] as number) / (done[which] as number),
  }));
}

async function main() {
  const port = await freePort();
  const password = `Bench-${randomBytes(9).toString("base64url")}-1a!`;
  const anonKey = process.env.KORVANE_ANON_KEY || "sb_publishable_korvane_local";
  const gateway = await startGateway(port, password);
  const base = `http://127.0.0.1:${port}`;
  const pool = new pg.Pool({ connectionString: databaseUrl, max: CONCURRENCY });
  // Like the gateway's, these connections carry a caller's settings and run nothing else.
  const callerPool = new pg.Pool({ connectionString: databaseUrl, max: CONCURRENCY });
  let baseline: ChildProcess | null = null;
  let baselineWorks: { read: () => Promise<void>; insert: () => Promise<void> } | null = null;
  let floor: ChildProcess | null = null;
  try {
    const signIn = async (url: string) => {
      const answer = await fetch(`${url}/auth/v1/token?grant_type=password`, {
        method: "POST",
        headers: { apikey: anonKey, "content-type": "application/json" },
        body: JSON.stringify({ email: "owner@demo.korvane.test", password }),
      });
      return (await answer.json()) as { access_token: string; user: { id: string } };
    };
    const session = await signIn(base);
    const [profile] = (await pool.query("select business_id::text as id from user_profiles where id = $1", [session.user.id])).rows as { id: string }[];
    const businessId = profile?.id as string;
    // The caller's settings exactly as the gateway writes them: the token's own claims.
    const claims = JSON.stringify(JSON.parse(Buffer.from(session.access_token.split(".")[1] as string, "base64url").toString("utf8")));
    const setup = `select set_config('role', 'authenticated', false), set_config('request.jwt.claims', '${claims.replace(/'/g, "''")}', false)`;
    const auditRow = { business_id: businessId, printer_id: null, invoice_id: null, status: "success", template_type: "thermal_80", created_by: session.user.id };

    const gatewayWorks = (url: string, accessToken: string) => {
      const headers = { apikey: anonKey, authorization: `Bearer ${accessToken}` };
      return {
        read: async () => {
          const status = await request(`${url}/rest/v1/businesses?select=settings&id=eq.${businessId}`, "GET", {
            ...headers,
            accept: "application/vnd.pgrst.object+json",
          });
          if (status !== 200) throw new Error(`read answered ${status}`);
        },
        insert: async () => {
          const status = await request(`${url}/rest/v1/print_job_history`, "POST", { ...headers, "content-type": "application/json" }, JSON.stringify(auditRow));
          if (status !== 201) throw new Error(`insert answered ${status}`);
        },
      };
    };
    const { read: gatewayRead, insert: gatewayInsert } = gatewayWorks(base, session.access_token);
    if (BASELINE_MAIN) {
      const baselinePort = await freePort();
      baseline = await startGateway(baselinePort, password, BASELINE_MAIN);
      const baselineBase = `http://127.0.0.1:${baselinePort}`;
      baselineWorks = gatewayWorks(baselineBase, (await signIn(baselineBase)).access_token);
    }
    // The statements the gateway sends for each request, sent directly: the caller's
    // settings once per connection, then the request's one statement, prepared once per
    // connection and then only bound and run, as the gateway runs it.
    const carried = new WeakSet<pg.PoolClient>();
    let statements = 0;
    const directly = (text: string, params: unknown[]) => {
      const name = `bench_${(statements += 1)}`;
      return async () => {
        const client = await callerPool.connect();
        try {
          if (!carried.has(client)) {
            await client.query(setup);
            carried.add(client);
          }
          await client.query({ name, text, values: params });
        } finally {
          client.release();
        }
      };
    };
    const directRead = directly(
      `select coalesce(json_agg(_r), '[]')::text as body, count(*)::int as row_count from (select _t."settings" from public."businesses" as _t where _t."id" = $1::text::uuid) as _r`,
      [businessId],
    );
    const directInsert = directly(
      `insert into public."print_job_history" ("business_id", "printer_id", "invoice_id", "status", "template_type", "created_by") select "business_id", "printer_id", "invoice_id", "status", "template_type", "created_by" from jsonb_populate_recordset(null::public."print_job_history", $1::text::jsonb)`,
      [JSON.stringify([auditRow])],
    );
    const bareRead = async () => {
      await pool.query("select settings from businesses where id = $1", [businessId]);
    };
    const bareInsert = async () => {
      await pool.query("insert into print_job_history (business_id, status, template_type, created_by) values ($1, 'success', 'thermal_80', $2)", [
        businessId,
        session.user.id,
      ]);
    };

    // The floor: the same statements behind the least HTTP server there can be, in a
    // process of its own like the gateway's.
    const floorPort = await freePort();
    floor = await startGateway(floorPort, password, path.join(root, "bench/backend/floor-server.ts"), { CALLER_SETUP: setup });
    const floorRead = async () => {
      const status = await request(`http://127.0.0.1:${floorPort}/?id=${businessId}`, "GET", {});
      if (status !== 200) throw new Error(`floor read answered ${status}`);
    };
    const emptyAnswer = async () => {
      const status = await request(`http://127.0.0.1:${floorPort}/empty`, "GET", {});
      if (status !== 200) throw new Error(`empty answer answered ${status}`);
    };
    const floorInsert = async () => {
      const status = await request(`http://127.0.0.1:${floorPort}/`, "POST", { "content-type": "application/json" }, JSON.stringify(auditRow));
      if (status !== 201) throw new Error(`floor insert answered ${status}`);
    };

    const rows = new Map<string, Figures>();
    const groups: [string, () => Promise<void>][][] = [
      [
        ["hardware read, gateway", gatewayRead],
        ["hardware read, same statements with pg", directRead],
        ["hardware read, bare select with pg", bareRead],
        ["hardware read, floor (minimal HTTP server)", floorRead],
        ["HTTP round trip alone (empty answer)", emptyAnswer],
      ],
      [
        ["audit insert, gateway", gatewayInsert],
        ["audit insert, same statements with pg", directInsert],
        ["audit insert, bare insert with pg", bareInsert],
        ["audit insert, floor (minimal HTTP server)", floorInsert],
      ],
    ];
    if (baselineWorks) {
      groups[0]?.push(["hardware read, baseline gateway", baselineWorks.read]);
      groups[1]?.push(["audit insert, baseline gateway", baselineWorks.insert]);
    }
    for (const group of groups) {
      const figures = await measureTogether(group.map(([, work]) => work));
      group.forEach(([name], index) => rows.set(name, figures[index] as Figures));
    }
    console.log(`gateway overhead on PostgreSQL (${CONCURRENCY} concurrent for ${SECONDS} s in ${SLICES} interleaved slices; median of ${LATENCY_SAMPLES} interleaved sequential requests)`);
    console.log("  (client CPU: this process's own CPU time per request under load; near 1 000 000 / req/s it is what limits the row)");
    for (const [name, figures] of rows) {
      console.log(
        `  ${name.padEnd(44)} ${figures.rps.toFixed(0).padStart(8)} req/s   median ${figures.medianMs.toFixed(3)} ms   client CPU ${figures.clientUsPerRequest.toFixed(0).padStart(4)} us/req`,
      );
    }
    const ratio = (gateway: string, direct: string) => {
      const g = rows.get(gateway) as Figures;
      const d = rows.get(direct) as Figures;
      return `throughput ${(d.rps / g.rps).toFixed(2)}x, median latency ${(g.medianMs / d.medianMs).toFixed(2)}x`;
    };
    for (const [what, label] of [
      ["hardware read", "hardware read"],
      ["audit insert", "audit insert "],
    ] as const) {
      const bare = what === "hardware read" ? "bare select" : "bare insert";
      console.log(`  cost ratio, ${label} vs same statements: ${ratio(`${what}, gateway`, `${what}, same statements with pg`)}`);
      console.log(`  cost ratio, ${label} vs ${bare.padEnd(16)}${ratio(`${what}, gateway`, `${what}, ${bare} with pg`)}`);
      console.log(`  floor,      ${label} vs same statements: ${ratio(`${what}, floor (minimal HTTP server)`, `${what}, same statements with pg`)}`);
      const http = rows.get("HTTP round trip alone (empty answer)") as Figures;
      const direct = rows.get(`${what}, same statements with pg`) as Figures;
      console.log(
        `  HTTP alone, ${label} vs same statements: median latency ${(http.medianMs / direct.medianMs).toFixed(2)}x (an HTTP front's median is at least ${((http.medianMs + direct.medianMs) / direct.medianMs).toFixed(2)}x)`,
      );
      if (baselineWorks) {
        console.log(`  baseline,   ${label} vs same statements: ${ratio(`${what}, baseline gateway`, `${what}, same statements with pg`)}`);
      }
    }
  } finally {
    await pool.end();
    await callerPool.end();
    agent.destroy();
    gateway.kill("SIGTERM");
    baseline?.kill("SIGTERM");
    floor?.kill("SIGTERM");
  }
}

main().catch((error: unknown) => {
  console.error(`gateway-bench: ${error instanceof Error ? error.message : String(error)}`);
  process.exit(1);
});
