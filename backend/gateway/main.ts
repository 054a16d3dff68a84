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

function onStop(stop: () => Promise<void>) {
  let stopping = false;
  const once = () => {
    if (stopping) return;
    stopping = true;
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
  });
}

async function main() {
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
    onStop(() => workers.stop());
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
  });
}

main().catch((error: unknown) => {
  const message = error instanceof SettingsError || error instanceof Error ? error.message : String(error);
  console.error(`backend: could not start: ${message}`);
  process.exit(1);
});
