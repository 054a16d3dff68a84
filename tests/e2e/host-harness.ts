// Starts the real desktop host under a private Xvfb with the shell's automation
// switch, and a WebKitWebDriver attached to it on loopback. Everything it starts
// it also stops, whatever happens. Used by the host's end-to-end tests and its
// start-up benchmark.

import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createServer, connect } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

export const hostBinary = resolve(process.env.KORVANE_HOST_BINARY ?? "build/native/host/app/korvane-pos");

// The name the host's automation session reports; WebDriver must ask for it.
export const automationBrowserName = "korvane-pos";

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

async function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      server.close(() => done(port));
    });
  });
}

function freeDisplay(): number {
  for (let tries = 0; tries < 200; tries++) {
    const display = 100 + Math.floor(Math.random() * 800);
    if (!existsSync(`/tmp/.X11-unix/X${display}`) && !existsSync(`/tmp/.X${display}-lock`)) return display;
  }
  throw new Error("no free X display number");
}

async function until<T>(what: string, timeoutMs: number, probe: () => Promise<T | undefined>): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let lastError: unknown;
  while (Date.now() < deadline) {
    try {
      const value = await probe();
      if (value !== undefined) return value;
    } catch (error) {
      lastError = error;
    }
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${String(lastError)}` : ""}`);
}

function portOpen(port: number): Promise<boolean> {
  return new Promise((done) => {
    const socket = connect({ host: "127.0.0.1", port });
    socket.once("connect", () => {
      socket.destroy();
      done(true);
    });
    socket.once("error", () => done(false));
  });
}

// Runs a command under a small watchdog that ends it as soon as our end of its
// standard input closes: when stop() closes it, and also when this Node process
// dies without cleaning up, so no Xvfb or host outlives a killed test run. The
// watchdog reports the command's process id on its first output line and exits
// with the command's exit status.
const watchdog = `
exec 3<&0
"$@" < /dev/null & child=$!
echo "$child"
( read -r _ <&3; kill -TERM "$child" 2>/dev/null ) & watcher=$!
wait "$child"; status=$?
kill "$watcher" 2>/dev/null
exit "$status"`;

interface Tied {
  process: ChildProcess;
  pid: Promise<number>;
}

function spawnTied(command: string, args: string[], env: NodeJS.ProcessEnv = process.env): Tied {
  const child = spawn("sh", ["-c", watchdog, "watchdog", command, ...args], {
    env,
    stdio: ["pipe", "pipe", "pipe"],
  });
  const pid = new Promise<number>((done, fail) => {
    let text = "";
    child.stdout?.on("data", (chunk: Buffer) => {
      text += chunk.toString();
      const line = text.split("\n")[0];
      if (text.includes("\n") && line) done(Number(line));
    });
    child.once("exit", () => fail(new Error(`${command} ended before it started`)));
  });
  pid.catch(() => undefined);
  return { process: child, pid };
}

function stop(child: ChildProcess | undefined): Promise<void> {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((done) => {
    const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
    child.once("exit", () => {
      clearTimeout(timer);
      done();
    });
    child.stdin?.end();
  });
}

/**
 * Removes a host's data folder. The engine's web process can outlive the host by a
 * second or two, still writing its shader cache there, so a folder that is not empty
 * yet is tried again until it is released (at most 20 s).
 */
export async function removeHostFolder(folder: string): Promise<void> {
  const deadline = Date.now() + 20000;
  for (;;) {
    try {
      rmSync(folder, { recursive: true, force: true });
      return;
    } catch (error) {
      const code = (error as NodeJS.ErrnoException).code;
      if ((code !== "ENOTEMPTY" && code !== "EBUSY") || Date.now() > deadline) throw error;
      await new Promise((done) => setTimeout(done, 200));
    }
  }
}

export interface HostExit {
  code: number | null;
  signal: NodeJS.Signals | null;
}

export interface WebDriverError {
  error: string;
  message: string;
}

export class HostSession {
  private children: ChildProcess[] = [];
  private host?: ChildProcess;
  private driverUrl = "";
  private sessionId = "";
  private dataDir = "";
  private profile?: string;
  exited!: Promise<HostExit>;
  stderr = "";
  // Wall-clock time (ms since the epoch) just before the host was spawned.
  spawnedAt = 0;

  // The host process itself (not its watchdog).
  hostPid?: number;
  private extraEnv: Record<string, string> = {};
  private binary = hostBinary;
  // The environment the host was started with (a second copy started with it
  // meets the first through the instance lock).
  hostEnv: NodeJS.ProcessEnv = {};

  // `profile`: a folder for the host's data and caches that outlives this
  // session (a later start then finds its web data and shader caches warm).
  // `env`: variables for the host on top of the session's own (a test's private
  // print server, for one).
  // `binary`: another build of the host to start (the start-up benchmark
  // compares two builds in one run).
  static async start(
    options: { profile?: string; env?: Record<string, string>; binary?: string } = {},
  ): Promise<HostSession> {
    const session = new HostSession();
    session.profile = options.profile;
    session.extraEnv = options.env ?? {};
    session.binary = options.binary ?? hostBinary;
    try {
      await session.launch();
    } catch (error) {
      await session.stop();
      throw error;
    }
    return session;
  }

  private async launch() {
    if (!existsSync(this.binary)) throw new Error(`the host is not built: ${this.binary}`);
    this.dataDir = mkdtempSync(join(tmpdir(), "korvane-host-"));
    const profile = this.profile ?? this.dataDir;

    const display = freeDisplay();
    const xvfb = spawnTied("Xvfb", [`:${display}`, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"]);
    this.children.push(xvfb.process);
    await until("Xvfb", 10000, async () => (existsSync(`/tmp/.X11-unix/X${display}`) ? true : undefined));

    const inspectorPort = await freePort();
    const env = {
      ...process.env,
      DISPLAY: `:${display}`,
      KORVANE_WEBVIEW_AUTOMATION: "true",
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}`,
      XDG_DATA_HOME: join(profile, "data"),
      XDG_CACHE_HOME: join(profile, "cache"),
      XDG_CONFIG_HOME: join(profile, "config"),
      // A private runtime folder: hosts of other tests never meet this one
      // through the single-instance lock.
      XDG_RUNTIME_DIR: this.dataDir,
      // No print server: the printer commands must not reach the machine's own cupsd.
      CUPS_SERVER: join(this.dataDir, "no-cupsd.sock"),
      // Keep the host off the machine's own session bus and accessibility bus.
      DBUS_SESSION_BUS_ADDRESS: "disabled:",
      NO_AT_BRIDGE: "1",
      ...this.extraEnv,
    };
    this.hostEnv = env;
    this.spawnedAt = Date.now();
    const tied = spawnTied(this.binary, [], env);
    const host = tied.process;
    this.host = host;
    this.children.push(host);
    host.stderr?.on("data", (chunk: Buffer) => (this.stderr += chunk.toString()));
    this.hostPid = await tied.pid;
    this.exited = new Promise((done) => host.once("exit", (code, signal) => done({ code, signal })));
    await until("the host's inspector port", 20000, async () => {
      if (host.exitCode !== null) throw new Error(`the host ended early (${host.exitCode}): ${this.stderr}`);
      return (await portOpen(inspectorPort)) ? true : undefined;
    });

    const driverPort = await freePort();
    const driver = spawnTied("WebKitWebDriver", [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`]);
    this.children.push(driver.process);
    this.driverUrl = `http://127.0.0.1:${driverPort}`;
    await until("WebKitWebDriver", 10000, async () => {
      const status = await fetch(`${this.driverUrl}/status`);
      return status.ok ? true : undefined;
    });
    await this.newSession();
  }

  // A fresh WebDriver session on the running host (the old one ends when the
  // page's process goes away).
  async newSession() {
    if (this.sessionId) await this.command("DELETE", `/session/${this.sessionId}`).catch(() => undefined);
    const created = (await this.command("POST", "/session", {
      capabilities: { alwaysMatch: { browserName: automationBrowserName } },
    })) as { sessionId: string };
    this.sessionId = created.sessionId;
  }

  // One W3C WebDriver command; throws the driver's error.
  async command(method: string, path: string, body?: unknown): Promise<unknown> {
    const response = await fetch(this.driverUrl + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = (await response.json()) as { value: unknown };
    if (!response.ok) {
      const error = answer.value as WebDriverError;
      throw new Error(`${error.error}: ${error.message}`);
    }
    return answer.value;
  }

  session(method: string, path: string, body?: unknown) {
    return this.command(method, `/session/${this.sessionId}${path}`, body);
  }

  execute<T>(script: string, ...args: unknown[]): Promise<T> {
    return this.session("POST", "/execute/sync", { script, args }) as Promise<T>;
  }

  // The script gets a callback as its last argument.
  executeAsync<T>(script: string, ...args: unknown[]): Promise<T> {
    return this.session("POST", "/execute/async", { script, args }) as Promise<T>;
  }

  waitFor<T>(what: string, script: string, timeoutMs = 15000): Promise<T> {
    return until(what, timeoutMs, async () => {
      const value = await this.execute<T | null>(script);
      return value === null || value === false ? undefined : value;
    });
  }

  // The web element reference of the first node at *xpath*, once the page has one
  // (the bound only keeps a missing element from holding the test). A found element is a
  // record with one member, the reference.
  async find(xpath: string, timeoutMs = 30000): Promise<string> {
    await this.waitFor<boolean>(
      xpath,
      `return document.evaluate(${JSON.stringify(xpath)}, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue ? true : null;`,
      timeoutMs,
    );
    const found = (await this.session("POST", "/element", { using: "xpath", value: xpath })) as Record<string, string>;
    const [reference] = Object.values(found);
    if (!reference) throw new Error(`no element ${xpath}`);
    return reference;
  }

  async click(xpath: string) {
    await this.session("POST", `/element/${await this.find(xpath)}/click`, {});
  }

  /** Types into the field under the label with this text, in place of what it held. */
  async type(label: string, text: string) {
    const element = await this.find(`//label[normalize-space(text())='${label}']/input`);
    await this.session("POST", `/element/${element}/clear`, {});
    await this.session("POST", `/element/${element}/value`, { text });
  }

  /** Waits until the page's text holds `text`; when it never does, says what the page shows. */
  async pageShows(text: string, timeoutMs = 30000) {
    try {
      await this.waitFor<boolean>(`"${text}"`, `return document.body.innerText.includes(${JSON.stringify(text)}) || null;`, timeoutMs);
    } catch (error) {
      const shown = await this.execute<string>("return location.href + '\\n' + document.body.innerText;").catch(() => "");
      throw new Error(`${String(error)}; the page shows:\n${shown}`);
    }
  }

  async stop() {
    if (this.sessionId) await this.command("DELETE", `/session/${this.sessionId}`).catch(() => undefined);
    this.sessionId = "";
    for (const child of this.children.reverse()) await stop(child);
    this.children = [];
    if (this.dataDir) await removeHostFolder(this.dataDir);
    this.dataDir = "";
  }
}
