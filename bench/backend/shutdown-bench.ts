// How soon the backend's processes are all gone after SIGTERM to the first one, with a
// joined realtime socket, an idle keep-alive connection and a request waiting for its
// body open: on the PostgreSQL server of DATABASE_URL with several processes and with
// one. The backend promises about 2 s; the tests only check that every process ends.
//   usage: backend/scripts/with-postgres.sh npx tsx bench/backend/shutdown-bench.ts [--rounds 3]
import http from "node:http";
import net from "node:net";
import { performance } from "node:perf_hooks";
import WebSocket from "ws";
import { anonKey, launch, processTree, running, within } from "../../backend/tests/processes";

const args = process.argv.slice(2);
const roundsAt = args.indexOf("--rounds");
const ROUNDS = roundsAt >= 0 ? Number(args[roundsAt + 1]) : 3;
const databaseUrl = process.env.DATABASE_URL;
if (!databaseUrl) throw new Error("DATABASE_URL is not set (run through backend/scripts/with-postgres.sh)");

/** Opens the three kinds of connection a stopping process must close; answers how to drop them. */
async function openConnections(url: string): Promise<() => void> {
  const socket = new WebSocket(`${url.replace("http", "ws")}/realtime/v1/websocket?apikey=${anonKey}&vsn=1.0.0`);
  socket.on("error", () => undefined);
  await within("realtime connection", 30_000, new Promise((resolve, reject) => socket.once("open", resolve).once("error", reject)));
  const joined = new Promise((resolve) => socket.once("message", resolve));
  socket.send(JSON.stringify({ topic: "realtime:lobby", event: "phx_join", payload: {}, ref: "1", join_ref: "1" }));
  await within("realtime join", 30_000, joined);
  const agent = new http.Agent({ keepAlive: true });
  await within(
    "REST read",
    30_000,
    new Promise<void>((resolve, reject) =>
      http.get(`${url}/rest/v1/businesses?select=id`, { agent, headers: { apikey: anonKey } }, (response) => {
        response.resume();
        response.once("end", () => resolve());
      }).once("error", reject),
    ),
  );
  const { hostname, port } = new URL(url);
  const pending = net.connect(Number(port), hostname);
  pending.on("error", () => undefined);
  pending.write(
    `POST /rest/v1/print_job_history HTTP/1.1\r\nHost: ${hostname}\r\napikey: ${anonKey}\r\ncontent-type: application/json\r\ncontent-length: 100\r\nexpect: 100-continue\r\n\r\n`,
  );
  await within("request under way", 30_000, new Promise((resolve) => pending.once("data", resolve)));
  return () => {
    socket.terminate();
    agent.destroy();
    pending.destroy();
  };
}

async function measure(workers: number): Promise<number> {
  const backend = await launch({ workers, databaseUrl });
  try {
    const drop = await openConnections(backend.url);
    const processes = processTree(backend.child.pid as number);
    const signalled = performance.now();
    backend.child.kill("SIGTERM");
    while (processes.some(running) && performance.now() - signalled < 20_000) await new Promise((resolve) => setTimeout(resolve, 5));
    const ms = performance.now() - signalled;
    drop();
    return ms;
  } finally {
    await backend.stop();
  }
}

for (const workers of [4, 1]) {
  const times: number[] = [];
  for (let round = 0; round < ROUNDS; round++) times.push(await measure(workers));
  const sorted = [...times].sort((x, y) => x - y);
  console.log(
    `shutdown, ${workers} process${workers > 1 ? "es" : ""} on PostgreSQL: every process gone ${sorted.map((ms) => ms.toFixed(0)).join(", ")} ms after SIGTERM ` +
      `(median ${(sorted[Math.floor(sorted.length / 2)] as number).toFixed(0)} ms, slowest ${(sorted[sorted.length - 1] as number).toFixed(0)} ms; promised: about 2000 ms)`,
  );
}
