// The number check on request bodies: a body of just under 1 MB made of 308-digit
// numbers (each still a finite double, the longest run of digits that is) sent to a
// gateway with only the public key, against JSON.parse of the same text in this
// process. The answer (read, parse, number check, refusal of the unknown argument,
// before any database work) should take a few times the parse at most, never a
// multiple that grows with the length of the numbers. A floor row gives what a bare
// Node HTTP server that reads and parses the same body needs.
//   usage: npx tsx bench/backend/large-numbers-bench.ts [--rounds 30] [--gateway other/backend/gateway/main.ts]
//          [--baseline other/backend/gateway/main.ts]   (a second gateway measured in the same run, for before/after)
// Runs on PGlite in a temporary data folder (the request never reaches the database).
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
const mainOption = (name: string): string | null => {
  const index = args.indexOf(`--${name}`);
  return index >= 0 ? path.resolve(args[index + 1] as string) : null;
};
const ROUNDS = option("rounds", 30);
const WARM_UP = 3;
const GATEWAY_MAIN = mainOption("gateway") ?? path.join(root, "backend/gateway/main.ts");
const BASELINE_MAIN = mainOption("baseline");
const anonKey = process.env.KORVANE_ANON_KEY || "sb_publishable_korvane_local";
// The gateway refuses bodies over 1 MiB; this one stays just under.
const BODY_LIMIT = 1024 * 1024 - 64;

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => (typeof address === "object" && address ? resolve(address.port) : reject(new Error("no port"))));
    });
  });
}

async function startGateway(main: string, dataDir: string): Promise<{ child: ChildProcess; url: string }> {
  const port = await freePort();
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    PORT: String(port),
    KORVANE_BACKEND_DATA: dataDir,
    KORVANE_JWT_SECRET: randomBytes(32).toString("hex"),
    KORVANE_DEMO_PASSWORD: `Bench-${randomBytes(9).toString("base64url")}-1a!`,
    KORVANE_WORKERS: "1",
  };
  delete env.DATABASE_URL;
  const child = spawn(process.execPath, ["--import", "tsx", main], { cwd: root, env, stdio: ["ignore", "pipe", "inherit"] });
  await new Promise<void>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the gateway did not start within 60 s")), 60_000);
    child.once("exit", (code) => reject(new Error(`gateway exited with ${code}`)));
    child.stdout?.on("data", (chunk: Buffer) => {
      if (chunk.toString().includes("listening on")) {
        clearTimeout(timer);
        resolve();
      }
    });
  });
  return { child, url: `http://127.0.0.1:${port}` };
}

// The floor: Node's own HTTP server reading the body and parsing it, nothing more, in a
// process of its own like the gateway's: what any JSON front costs for this body.
const FLOOR_SERVER = `
const http = require("node:http");
const server = http.createServer((request, response) => {
  const chunks = [];
  request.on("data", (chunk) => chunks.push(chunk));
  request.on("end", () => {
    JSON.parse(Buffer.concat(chunks).toString("utf8"));
    response.writeHead(404, { "content-type": "application/json" });
    response.end("{}");
  });
});
server.listen(Number(process.env.PORT), "127.0.0.1", () => console.log("listening on", process.env.PORT));
process.on("SIGTERM", () => server.close(() => process.exit(0)));
`;

async function startFloor(): Promise<{ child: ChildProcess; url: string }> {
  const port = await freePort();
  const child = spawn(process.execPath, ["-e", FLOOR_SERVER], { env: { ...process.env, PORT: String(port) }, stdio: ["ignore", "pipe", "inherit"] });
  await new Promise<void>((resolve, reject) => {
    child.once("exit", (code) => reject(new Error(`the floor server exited with ${code}`)));
    child.stdout?.on("data", (chunk: Buffer) => {
      if (chunk.toString().includes("listening on")) resolve();
    });
  });
  return { child, url: `http://127.0.0.1:${port}` };
}

/** The body: an object whose one (unknown) argument is a list of 308-digit numbers. */
function largeNumbersBody(): string {
  const digits = "1234567890".repeat(31);
  const number = (index: number) => `${(index % 9) + 1}${digits.slice(0, 307)}`;
  const parts: string[] = [];
  let length = '{"p_numbers":[]}'.length;
  for (let index = 0; length + 309 <= BODY_LIMIT; index += 1) {
    const text = number(index);
    parts.push(text);
    length += text.length + 1;
  }
  return `{"p_numbers":[${parts.join(",")}]}`;
}

const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });

function post(url: string, body: string): Promise<number> {
  return new Promise((resolve, reject) => {
    const outgoing = http.request(
      url,
      { method: "POST", agent, headers: { apikey: anonKey, "content-type": "application/json", "content-length": Buffer.byteLength(body) } },
      (response) => {
        response.resume();
        response.on("end", () => resolve(response.statusCode ?? 0));
      },
    );
    outgoing.on("error", reject);
    outgoing.end(body);
  });
}

function median(values: number[]): number {
  const sorted = [...values].sort((x, y) => x - y);
  return sorted[Math.floor(sorted.length / 2)] ?? NaN;
}

async function main() {
  const body = largeNumbersBody();
  const folders: string[] = [];
  const gateways: { name: string; child: ChildProcess; url: string }[] = [];
  try {
    for (const [name, main] of [["gateway", GATEWAY_MAIN], ["baseline gateway", BASELINE_MAIN]] as const) {
      if (!main) continue;
      const folder = mkdtempSync(path.join(tmpdir(), "korvane-bench-numbers-"));
      folders.push(folder);
      gateways.push({ name, ...(await startGateway(main, folder)) });
    }
    gateways.push({ name: "floor (HTTP server and JSON.parse)", ...(await startFloor()) });
    const send = async (url: string) => {
      const status = await post(`${url}/rest/v1/rpc/set_business_hardware`, body);
      // The unknown argument is refused (404) once the body has passed the number check.
      if (status !== 404) throw new Error(`the gateway answered ${status}, not 404`);
    };
    const parse = () => {
      if (typeof JSON.parse(body) !== "object") throw new Error("not an object");
    };
    const parsed: number[] = [];
    const answered = gateways.map(() => [] as number[]);
    for (let round = 0; round < WARM_UP + ROUNDS; round += 1) {
      // Interleaved, so a change in the machine's load touches every row alike.
      let started = performance.now();
      parse();
      if (round >= WARM_UP) parsed.push(performance.now() - started);
      for (const [which, gateway] of gateways.entries()) {
        started = performance.now();
        await send(gateway.url);
        if (round >= WARM_UP) (answered[which] as number[]).push(performance.now() - started);
      }
    }
    const parseMs = median(parsed);
    console.log(`large numbers: a ${(body.length / 1024).toFixed(0)} KiB body of 308-digit numbers, median of ${ROUNDS} interleaved rounds`);
    console.log(`  ${"JSON.parse of the body in this process".padEnd(52)} ${parseMs.toFixed(2).padStart(9)} ms`);
    for (const [which, gateway] of gateways.entries()) {
      const answerMs = median(answered[which] as number[]);
      console.log(`  ${`answer of the ${gateway.name}`.padEnd(52)} ${answerMs.toFixed(2).padStart(9)} ms   ${(answerMs / parseMs).toFixed(2).padStart(8)}x the parse`);
    }
  } finally {
    agent.destroy();
    // Each gateway gets a while to write its data folder, then is ended.
    await Promise.all(
      gateways.map(({ child }) =>
        child.exitCode !== null || child.signalCode !== null
          ? null
          : new Promise<void>((resolve) => {
              const kill = setTimeout(() => child.kill("SIGKILL"), 10_000);
              child.once("exit", () => {
                clearTimeout(kill);
                resolve();
              });
              child.kill("SIGTERM");
            }),
      ),
    );
    for (const folder of folders) rmSync(folder, { recursive: true, force: true });
  }
}

main().catch((error: unknown) => {
  console.error(`large-numbers-bench: ${error instanceof Error ? error.message : String(error)}`);
  process.exit(1);
});
