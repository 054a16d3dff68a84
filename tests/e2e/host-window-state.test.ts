// The real host under Xvfb: the window reopens where it was left, and a second
// copy of the program hands over to the running one instead of opening a window.

import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";

import { HostSession, hostBinary, removeHostFolder } from "./host-harness";

const profile = mkdtempSync(join(tmpdir(), "korvane-profile-"));
const stateFile = join(profile, "config", "com.korvane.pos", ".window-state.json");

afterAll(() => removeHostFolder(profile));

interface Geometry {
  size: { width: number; height: number };
  position: { x: number; y: number };
}

function geometry(host: HostSession): Promise<Geometry> {
  return host.executeAsync<Geometry>(
    `const done = arguments[arguments.length - 1];
     const invoke = window.__KORVANE__.core.invoke;
     Promise.all([invoke("plugin:window|inner_size", {}), invoke("plugin:window|outer_position", {})])
       .then(([size, position]) => done({ size, position }), (error) => done({ error: String(error) }));`,
  );
}

async function settledGeometry(host: HostSession, wanted: (g: Geometry) => boolean): Promise<Geometry> {
  const deadline = Date.now() + 10000;
  let last = await geometry(host);
  while (!wanted(last) && Date.now() < deadline) {
    await new Promise((done) => setTimeout(done, 100));
    last = await geometry(host);
  }
  return last;
}

async function closeWindow(host: HostSession) {
  await host.session("DELETE", "/window").catch(() => undefined);
  expect(await host.exited).toEqual({ code: 0, signal: null });
  await host.stop();
}

describe("desktop host window state", () => {
  it("reopens the window with the size and position it was closed with", async () => {
    expect(existsSync(stateFile)).toBe(false);
    const first = await HostSession.start({ profile });
    let left: Geometry;
    try {
      await first.waitFor("the start page", `return document.readyState === "complete";`);
      expect(
        await first.executeAsync(
          `const done = arguments[arguments.length - 1];
           window.__KORVANE__.windowState.filename().then(done, (error) => done({ error }));`,
        ),
      ).toBe(".window-state.json");
      await first.session("POST", "/window/rect", { x: 150, y: 120, width: 1100, height: 700 });
      left = await settledGeometry(first, (g) => g.size.width === 1100 && g.position.x === 150);
      expect(left).toEqual({ size: { width: 1100, height: 700 }, position: { x: 150, y: 120 } });
      await closeWindow(first);
    } finally {
      await first.stop();
    }

    const saved = JSON.parse(readFileSync(stateFile, "utf8")) as Record<string, Record<string, unknown>>;
    expect(saved.main).toMatchObject({ width: 1100, height: 700, x: 150, y: 120, maximized: false, visible: true });

    const second = await HostSession.start({ profile });
    try {
      await second.waitFor("the start page", `return document.readyState === "complete";`);
      const reopened = await settledGeometry(second, (g) => g.size.width === 1100 && g.position.x === 150);
      expect(reopened).toEqual(left);
      await closeWindow(second);
    } finally {
      await second.stop();
    }
  });

  it("does not take the restore's own move and resize for the user's", async () => {
    const own = mkdtempSync(join(tmpdir(), "korvane-profile-"));
    const file = join(own, "config", "com.korvane.pos", ".window-state.json");
    try {
      mkdirSync(dirname(file), { recursive: true });
      const record = { width: 1100, height: 700, x: 150, y: 120, prev_x: 7, prev_y: 7 };
      writeFileSync(
        file,
        JSON.stringify({ main: { ...record, maximized: false, visible: true, decorated: true, fullscreen: false } }),
      );
      const host = await HostSession.start({ profile: own });
      try {
        await host.waitFor("the start page", `return document.readyState === "complete";`);
        const placed = await settledGeometry(host, (g) => g.size.width === 1100 && g.position.x === 150);
        expect(placed).toEqual({ size: { width: 1100, height: 700 }, position: { x: 150, y: 120 } });
        // Give the window system time to report every change the restore made.
        await new Promise((done) => setTimeout(done, 500));
        await closeWindow(host);
      } finally {
        await host.stop();
      }
      const saved = JSON.parse(readFileSync(file, "utf8")) as Record<string, Record<string, unknown>>;
      // No user move: the position before the latest move is still the saved one.
      expect(saved.main).toMatchObject(record);
    } finally {
      await removeHostFolder(own);
    }
  });

  it("ends a second copy with exit code 0 and keeps the one window of the first", async () => {
    const host = await HostSession.start();
    try {
      await host.waitFor("the start page", `return document.readyState === "complete";`);
      const env = { ...host.hostEnv };
      delete env.KORVANE_WEBVIEW_AUTOMATION;
      delete env.WEBKIT_INSPECTOR_SERVER;
      const second = spawn(hostBinary, ["--kiosk", "a|b"], { env, stdio: ["ignore", "ignore", "pipe"] });
      let stderr = "";
      second.stderr.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
      const timer = setTimeout(() => second.kill("SIGKILL"), 20000);
      const exit = await new Promise<{ code: number | null; signal: string | null }>((done) =>
        second.once("exit", (code, signal) => done({ code, signal })),
      );
      clearTimeout(timer);
      expect(exit).toEqual({ code: 0, signal: null });
      expect(stderr).toBe("");

      // The first copy runs on with its one window and still answers.
      expect(((await host.session("GET", "/window/handles")) as string[]).length).toBe(1);
      expect(await host.execute(`return document.readyState;`)).toBe("complete");
      expect(host.hostPid && process.kill(host.hostPid, 0)).toBe(true);
      await closeWindow(host);
    } finally {
      await host.stop();
    }
  });
});
