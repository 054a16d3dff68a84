// Settings of the gateway, from the environment, with the token secret generated
// into the data folder on first start when none is given.
import { randomBytes } from "node:crypto";
import { availableParallelism } from "node:os";
import { chmod, mkdir, readFile, stat, writeFile } from "node:fs/promises";
import path from "node:path";

export const DEFAULT_PORT = 54321;
export const DEFAULT_DATA_DIR = ".data/backend";
// The public client key: public by design (the page ships it) and it grants only
// the anonymous role, which no row policy admits.
export const DEFAULT_ANON_KEY = "sb_publishable_korvane_local";

export interface Settings {
  port: number;
  dataDir: string;
  databaseUrl?: string;
  jwtSecret: string;
  anonKey: string;
  demoPassword?: string;
  corsOrigins: string[];
  /** Gateway processes sharing the port (more than one only on a PostgreSQL server). */
  workers: number;
}

export class SettingsError extends Error {}

function parsePort(text: string | undefined): number {
  if (text === undefined || text === "") return DEFAULT_PORT;
  const port = Number(text);
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new SettingsError(`PORT must be a port number, not "${text}"`);
  return port;
}

/** Reads the secret file, or creates it (mode 0600) with a fresh random secret. */
export async function loadOrCreateSecret(file: string): Promise<string> {
  await mkdir(path.dirname(file), { recursive: true, mode: 0o700 });
  try {
    await writeFile(file, randomBytes(32).toString("hex") + "\n", { flag: "wx", mode: 0o600 });
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code !== "EEXIST") throw error;
  }
  const info = await stat(file);
  if ((info.mode & 0o077) !== 0) await chmod(file, 0o600);
  const secret = (await readFile(file, "utf8")).trim();
  if (secret.length < 32) throw new SettingsError(`${file} holds no usable secret (at least 32 characters)`);
  return secret;
}

function parseWorkers(text: string | undefined, databaseUrl: string | undefined): number {
  if (text === undefined || text === "") return databaseUrl ? Math.max(1, Math.min(4, Math.floor(availableParallelism() / 2))) : 1;
  const count = Number(text);
  if (!Number.isInteger(count) || count < 1 || count > 64) throw new SettingsError(`KORVANE_WORKERS must be a whole number from 1 to 64, not "${text}"`);
  if (count > 1 && !databaseUrl) throw new SettingsError("KORVANE_WORKERS above 1 needs DATABASE_URL: the embedded PGlite serves one process");
  return count;
}

export async function readSettings(env: NodeJS.ProcessEnv = process.env): Promise<Settings> {
  const dataDir = path.resolve(env.KORVANE_BACKEND_DATA || DEFAULT_DATA_DIR);
  const given = env.KORVANE_JWT_SECRET;
  if (given !== undefined && given !== "" && given.length < 32) {
    throw new SettingsError("KORVANE_JWT_SECRET must be at least 32 characters");
  }
  const jwtSecret = given ? given : await loadOrCreateSecret(path.join(dataDir, "jwt-secret"));
  return {
    port: parsePort(env.PORT),
    dataDir,
    databaseUrl: env.DATABASE_URL || undefined,
    workers: parseWorkers(env.KORVANE_WORKERS, env.DATABASE_URL || undefined),
    jwtSecret,
    anonKey: env.KORVANE_ANON_KEY || DEFAULT_ANON_KEY,
    demoPassword: env.KORVANE_DEMO_PASSWORD || undefined,
    corsOrigins: (env.KORVANE_CORS_ORIGINS ?? "")
      .split(",")
      .map((origin) => origin.trim())
      .filter(Boolean),
  };
}
