// Starts the local backend: `npx tsx backend/gateway/main.ts` (see backend/README.md).
import cluster from "node:cluster";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { openDatabase } from "./db";
import { migrate } from "./migrate";
import { applyDemoPassword, DEMO_OWNER_EMAIL, generateDemoPassword, seedDemo } from "./seed";
import { createGateway } from "./server";
import { readSettings, SettingsError, type Settings } from "./settings";
import { handOverRealtime, startWorkers, takeRealtimeConnections } from "./workers";

// Server connections of each gateway process when several share the work.
const WORKER_CONNECTIONS = { own: 3, callers: 8 };
// Every process is gone within 2 s of the signal: a gateway process gets this long to
// close, the first process of several a little longer, to end the ones that do not.
const WORKER_STOP_MS = 1200;
// One process alone on a PostgreSQL server. On PGlite the process is not cut short:
// it writes its data folder as it closes.
const SINGLE_STOP_MS = 1800;

/**
 * Stops on SIGINT or SIGTERM: `stop` closes sockets and pools; whatever it still waits
 * for after `deadlineMs` (a peer that never answers, a statement that never ends), the
 * process ends then.
 */
function onStop(stop: () => Promise<void>, deadlineMs: number | null) {
  let stopping = false;
  const once = () => {
    if (stopping) return;
    stopping = true;
    if (deadlineMs !== null) {
      setTimeout(() => {
        console.error(`backend: process ${process.pid} did not stop within ${deadlineMs} ms; ending it`);
        process.exit(1);
      }, deadlineMs);
    }
    stop().then(
      () => process.exit(0),
      () => process.exit(1),
    );
  };
  process.on("SIGINT", once);
  process.on("SIGTERM", once);
}

async function seedOnce(db: Parameters<typeof seedDemo>[0], settings: Settings) {
  const seeded = await seedDemo(db, settings.demoPassword ?? generateDemoPassword());
  if (seeded) {
    console.log(`backend: seeded the demo business; owner ${DEMO_OWNER_EMAIL}`);
    if (!settings.demoPassword) console.log(`backend: demo owner password (shown this once): ${seeded}`);
  } else if (settings.demoPassword && (await applyDemoPassword(db, settings.demoPassword))) {
    console.log(`backend: demo owner ${DEMO_OWNER_EMAIL} now signs in with KORVANE_DEMO_PASSWORD`);
  }
}

/** One gateway process of several: serves the shared port; realtime goes through the primary. */
async function runWorker(settings: Settings) {
  const db = await openDatabase({ databaseUrl: settings.databaseUrl, connections: WORKER_CONNECTIONS });
  const gateway = await createGateway({
    db,
    jwtSecret: settings.jwtSecret,
    anonKey: settings.anonKey,
    corsOrigins: settings.corsOrigins,
    upgrades: handOverRealtime,
  });
  takeRealtimeConnections(gateway);
  await gateway.listen(settings.port);
  onStop(async () => {
    await gateway.close();
    await db.close();
  }, WORKER_STOP_MS);
}

async function main() {
  // A log reader that has gone away (a closed pipe) must not end the backend.
  for (const stream of [process.stdout, process.stderr]) stream.on("error", () => undefined);
  const settings = await readSettings();
  if (cluster.isWorker) return runWorker(settings);
  if (!settings.databaseUrl) await mkdir(settings.dataDir, { recursive: true, mode: 0o700 });
  const db = await openDatabase({
    databaseUrl: settings.databaseUrl,
    dataDir: settings.databaseUrl ? undefined : path.join(settings.dataDir, "pglite"),
  });

  if (settings.workers > 1) {
    // The schema and the demo data are settled once, before the processes start.
    try {
      await migrate(db);
      await seedOnce(db, settings);
    } finally {
      await db.close();
    }
    const workers = await startWorkers(settings.workers, (line) => console.error(line));
    console.log(`backend: listening on ${workers.url} (PostgreSQL server, ${settings.workers} processes)`);
    onStop(() => workers.stop(WORKER_STOP_MS + 200), WORKER_STOP_MS + 500);
    return;
  }

  const gateway = await createGateway({
    db,
    jwtSecret: settings.jwtSecret,
    anonKey: settings.anonKey,
    corsOrigins: settings.corsOrigins,
  });
  await seedOnce(db, settings);
  const url = await gateway.listen(settings.port);
  console.log(`backend: listening on ${url} (${db.kind === "pglite" ? `PGlite in ${settings.dataDir}` : "PostgreSQL server"})`);
  onStop(async () => {
    await gateway.close();
    await db.close();
  }, db.kind === "pglite" ? null : SINGLE_STOP_MS);
}

main().catch((error: unknown) => {
  const message = error instanceof SettingsError || error instanceof Error ? error.message : String(error);
  console.error(`backend: could not start: ${message}`);
  process.exit(1);
});
