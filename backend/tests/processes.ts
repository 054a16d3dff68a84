// The backend started as `make run` starts it, in processes of its own, for the suites
// (and benchmarks) that need whole processes: stopping, process hand-overs, a process
// that must survive what a client does.
import { spawn, type ChildProcess } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const main = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../gateway/main.ts");
export const anonKey = "sb_publishable_korvane_local";

// Bounds for "never hangs", with room for a machine busy with other builds: the backend
// starts in a few seconds on a quiet one.
export const START_BOUND_MS = 120_000;
// How long a backend that was asked to stop gets before it is killed.
const STOP_BOUND_MS = 20_000;

export interface Backend {
  child: ChildProcess;
  url: string;
  /** What all its processes have written to stderr so far. */
  errors(): string;
  /** Stops every process of the backend (killing what does not end) and removes its data folder. */
  stop(): Promise<void>;
}

/** A process that exists and has not ended (a zombie has ended). */
export function running(pid: number): boolean {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
  } catch {
    return false;
  }
}

/** The process and every process it started. */
export function processTree(root: number): number[] {
  const parents = new Map<number, number>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // ended meanwhile
    }
  }
  const tree = [root];
  for (let index = 0; index < tree.length; index += 1) {
    for (const [pid, parent] of parents) if (parent === tree[index]) tree.push(pid);
  }
  return tree;
}

/** Kills the process group the backend leads (it and every process it started). */
function killGroup(pid: number | undefined) {
  if (pid === undefined) return;
  try {
    process.kill(-pid, "SIGKILL");
  } catch {
    // the group has ended
  }
}

/**
 * Starts the backend with `workers` processes on the server of `databaseUrl` (PGlite in
 * a fresh data folder without one). `preload` is a module every process imports first.
 * Every path ends what it started: a start that fails or passes its bound kills the
 * whole process group before the failure is reported.
 */
export async function launch(options: { workers: number; databaseUrl?: string; preload?: string; startBoundMs?: number }): Promise<Backend> {
  const startBound = options.startBoundMs ?? START_BOUND_MS;
  const dataDir = mkdtempSync(path.join(tmpdir(), "korvane-backend-"));
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    PORT: "0",
    KORVANE_WORKERS: String(options.workers),
    KORVANE_BACKEND_DATA: dataDir,
    KORVANE_JWT_SECRET: randomBytes(32).toString("hex"),
    KORVANE_DEMO_PASSWORD: `Demo-${randomBytes(9).toString("base64url")}-1a!`,
  };
  if (options.databaseUrl) env.DATABASE_URL = options.databaseUrl;
  else delete env.DATABASE_URL;
  const preload = options.preload ? ["--import", options.preload] : [];
  // A group of its own, so that every process it forks can be ended at once.
  const child = spawn(process.execPath, ["--import", "tsx", ...preload, main], { env, stdio: ["ignore", "pipe", "pipe"], detached: true });
  let errors = "";
  child.stderr?.on("data", (chunk: Buffer) => {
    errors += chunk.toString();
    process.stderr.write(chunk);
  });
  const exited = new Promise<void>((resolve) => child.once("exit", () => resolve()));
  let stopped: Promise<void> | null = null;
  const stop = () =>
    (stopped ??= (async () => {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        let timer: NodeJS.Timeout | undefined;
        await Promise.race([exited, new Promise((resolve) => (timer = setTimeout(resolve, STOP_BOUND_MS)))]);
        clearTimeout(timer);
      }
      // Whatever is left of the group (a process forked late, or one that hung).
      killGroup(child.pid);
      rmSync(dataDir, { recursive: true, force: true });
    })());
  try {
    const url = await new Promise<string>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`the gateway did not start within ${startBound / 1000} s`)), startBound);
      child.once("exit", (code, signal) => {
        clearTimeout(timer);
        reject(new Error(`the gateway exited with ${signal ?? code} while starting`));
      });
      child.once("error", (error) => {
        clearTimeout(timer);
        reject(error);
      });
      let heard = "";
      child.stdout?.on("data", (chunk: Buffer) => {
        heard += chunk.toString();
        const found = /listening on (http:\/\/\S+)/.exec(heard);
        if (found) {
          clearTimeout(timer);
          resolve(found[1] as string);
        }
      });
    });
    return { child, url, errors: () => errors, stop };
  } catch (error) {
    killGroup(child.pid);
    await stop();
    throw error;
  }
}

/** `promise`, or a failure naming `what` once `ms` have passed. */
export function within<T>(what: string, ms: number, promise: Promise<T>): Promise<T> {
  let timer: NodeJS.Timeout | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}
