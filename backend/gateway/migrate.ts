// Applies backend/migrations/*.sql in name order, each once, tracked in
// korvane.schema_migrations. All pending files run in one transaction under an
// advisory lock, so two gateways starting together on one server apply them once.
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import type { Database } from "./db";
import { quoteLiteral } from "./db";

export const MIGRATIONS_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../migrations");
const MIGRATION_LOCK_KEY = 4_711_042;

export async function listMigrations(dir = MIGRATIONS_DIR): Promise<string[]> {
  const names = (await readdir(dir)).filter((name) => /^\d{4}_[a-z0-9_]+\.sql$/.test(name));
  return names.sort();
}

/** Applies what is pending and answers the names applied now. */
export async function migrate(db: Database, dir = MIGRATIONS_DIR): Promise<string[]> {
  const names = await listMigrations(dir);
  return db.transaction(`select pg_advisory_xact_lock(${MIGRATION_LOCK_KEY})`, async (tx) => {
    await tx.exec(`
      create schema if not exists korvane;
      create table if not exists korvane.schema_migrations (
        name text primary key,
        applied_at timestamptz not null default now()
      );`);
    const done = new Set(
      (await tx.query<{ name: string }>("select name from korvane.schema_migrations")).map((row) => row.name),
    );
    const applied: string[] = [];
    for (const name of names) {
      if (done.has(name)) continue;
      const text = await readFile(path.join(dir, name), "utf8");
      try {
        await tx.exec(text);
      } catch (error) {
        const reason = error instanceof Error ? error.message : String(error);
        throw new Error(`migration ${name} failed: ${reason}`);
      }
      await tx.exec(`insert into korvane.schema_migrations (name) values (${quoteLiteral(name)})`);
      applied.push(name);
    }
    return applied;
  });
}
