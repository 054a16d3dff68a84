// Starts the local backend: `npx tsx backend/gateway/main.ts` (see backend/README.md).
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { openDatabase } from "./db";
import { applyDemoPassword, DEMO_OWNER_EMAIL, generateDemoPassword, seedDemo } from "./seed";
import { createGateway } from "./server";
import { readSettings, SettingsError } from "./settings";

async function main() {
  const settings = await readSettings();
  if (!settings.databaseUrl) await mkdir(settings.dataDir, { recursive: true, mode: 0o700 });
  const db = await openDatabase({
    databaseUrl: settings.databaseUrl,
    dataDir: settings.databaseUrl ? undefined : path.join(settings.dataDir, "pglite"),
  });
  const gateway = await createGateway({
    db,
    jwtSecret: settings.jwtSecret,
    anonKey: settings.anonKey,
    corsOrigins: settings.corsOrigins,
  });
  const seeded = await seedDemo(db, settings.demoPassword ?? generateDemoPassword());
  if (seeded) {
    console.log(`backend: seeded the demo business; owner ${DEMO_OWNER_EMAIL}`);
    if (!settings.demoPassword) console.log(`backend: demo owner password (shown this once): ${seeded}`);
  } else if (settings.demoPassword && (await applyDemoPassword(db, settings.demoPassword))) {
    console.log(`backend: demo owner ${DEMO_OWNER_EMAIL} now signs in with KORVANE_DEMO_PASSWORD`);
  }
  const url = await gateway.listen(settings.port);
  console.log(`backend: listening on ${url} (${db.kind === "pglite" ? `PGlite in ${settings.dataDir}` : "PostgreSQL server"})`);

  let stopping = false;
  const stop = async () => {
    if (stopping) return;
    stopping = true;
    await gateway.close();
    await db.close();
    process.exit(0);
  };
  process.on("SIGINT", () => void stop());
  process.on("SIGTERM", () => void stop());
}

main().catch((error: unknown) => {
  const message = error instanceof SettingsError || error instanceof Error ? error.message : String(error);
  console.error(`backend: could not start: ${message}`);
  process.exit(1);
});
