// The real desktop host under Xvfb, driven through WebKitWebDriver.

import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { HostSession } from "./host-harness";

describe("desktop host", () => {
  let host: HostSession;

  beforeAll(async () => {
    host = await HostSession.start();
  });

  afterAll(async () => {
    await host?.stop();
  });

  it("shows the start page from the compiled-in table", async () => {
    // The page application's entry script has rendered visible text into #root
    // (not just an empty frame), so the screenshot shows the page.
    const page = await host.waitFor<{ url: string; title: string; rendered: number }>(
      "the start page to render",
      `const root = document.getElementById("root");
       return document.readyState === "complete" && root && root.childElementCount > 0 && root.innerText.trim() !== "" && document.fonts.status === "loaded"
         ? { url: location.href, title: document.title, rendered: root.childElementCount } : null;`,
    );
    // The application may route on from the start page, but never off our origin.
    expect(page.url.startsWith("korvane://localhost/")).toBe(true);
    expect(page.title).toBe("Korvane POS");

    // Let the engine paint the rendered page before it is captured.
    await host.executeAsync(
      `const done = arguments[arguments.length - 1];
       requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 250)));`,
    );
    const screenshot = (await host.session("GET", "/screenshot")) as string;
    mkdirSync("test-artifacts", { recursive: true });
    writeFileSync("test-artifacts/host-start-page.png", Buffer.from(screenshot, "base64"));
    expect(Buffer.from(screenshot, "base64").subarray(1, 4).toString()).toBe("PNG");
  });

  it("rejects an unknown command with a bare text", async () => {
    const outcome = await host.executeAsync<{ settled: string; value: unknown; type: string }>(
      `const done = arguments[arguments.length - 1];
       window.__KORVANE__.core.invoke("no_such_command", {}).then(
         (value) => done({ settled: "resolved", value, type: typeof value }),
         (value) => done({ settled: "rejected", value, type: typeof value }));`,
    );
    expect(outcome).toEqual({ settled: "rejected", value: "Command no_such_command not found", type: "string" });
  });

  it("hands the program's own commands to its dispatcher", async () => {
    const outcomes = await host.executeAsync<unknown[]>(
      `const done = arguments[arguments.length - 1];
       const settle = (call) => call.then((value) => ({ resolved: value }), (value) => ({ rejected: value }));
       Promise.all([
         settle(window.__KORVANE__.core.invoke("list_printers", {})),
         settle(window.__KORVANE__.core.invoke("print_receipt", { printer: null })),
         settle(window.__KORVANE__.core.invoke("default_printer", {})),
         settle(window.__KORVANE__.core.invoke("open_cash_drawer", { printer: null, dataBase64: "G3AAGfo=" })),
         settle(window.__KORVANE__.core.invoke("open_cash_drawer", { printer: 7, dataBase64: "G3AAGfo=" })),
       ]).then(done);`,
    );
    expect(outcomes).toEqual([
      { resolved: [] },
      {
        rejected:
          "invalid args `dataBase64` for command `print_receipt`: command print_receipt missing required key dataBase64",
      },
      // No print server is reachable in this test, so no printer is listed.
      { resolved: null },
      { rejected: "No printer selected and no printers installed" },
      {
        rejected:
          "invalid args `printer` for command `open_cash_drawer`: invalid type: integer `7`, expected a string",
      },
    ]);
  });

  it("checks service calls against the window's access table", async () => {
    const outcomes = await host.executeAsync<unknown[]>(
      `const done = arguments[arguments.length - 1];
       const settle = (call) => call.then((value) => ({ resolved: value }), (value) => ({ rejected: value }));
       Promise.all(["plugin:window|inner_size", "plugin:window|set_title", "plugin:tray|new"].map(
         (key) => settle(window.__KORVANE__.core.invoke(key, {})))).then(done);`,
    );
    expect(outcomes).toEqual([
      { resolved: { width: 1280, height: 800 } },
      { rejected: "Command plugin:window|set_title not allowed by ACL" },
      { rejected: "Command new not found" },
    ]);
  });

  it("gives the bridge the members of the dialog, log, update and window-state services", async () => {
    const seen = await host.executeAsync<{ members: string[]; log: unknown; kinds: string[] }>(
      `const done = arguments[arguments.length - 1];
       const bridge = window.__KORVANE__;
       const kinds = [typeof bridge.dialog.message, typeof bridge.log.info, typeof bridge.updater.check,
         typeof bridge.windowState.filename];
       bridge.log.info("till opened").then(
         (value) => done({ members: Object.keys(bridge).sort(), log: { resolved: value }, kinds }),
         (value) => done({ members: Object.keys(bridge).sort(), log: { rejected: value }, kinds }));`,
    );
    expect(seen.members).toEqual(["core", "dialog", "log", "updater", "windowState"]);
    expect(seen.kinds).toEqual(["function", "function", "function", "function"]);
    // No log service is granted to the window.
    expect(seen.log).toEqual({ rejected: "Command plugin:log|log not allowed by ACL" });
  });

  it("keeps the bridge out of reach of a page script that would replace it", async () => {
    const seen = await host.execute<{
      frozen: boolean;
      writable: boolean | undefined;
      configurable: boolean | undefined;
      invokeKept: boolean;
      bridgeKept: boolean;
    }>(
      `const bridge = window.__KORVANE__;
       const invoke = bridge.core.invoke;
       try { bridge.core.invoke = () => Promise.resolve("forged"); } catch (error) {}
       try { window.__KORVANE__ = { core: { invoke: () => Promise.resolve("forged") } }; } catch (error) {}
       try { delete window.__KORVANE__; } catch (error) {}
       const descriptor = Object.getOwnPropertyDescriptor(window, "__KORVANE__");
       return {
         frozen: Object.isFrozen(bridge.core),
         writable: descriptor && descriptor.writable,
         configurable: descriptor && descriptor.configurable,
         invokeKept: window.__KORVANE__.core.invoke === invoke,
         bridgeKept: window.__KORVANE__ === bridge,
       };`,
    );
    expect(seen).toEqual({ frozen: true, writable: false, configurable: false, invokeKept: true, bridgeKept: true });
  });

  it("cannot be made smaller than 1024 × 640", async () => {
    await host.session("POST", "/window/rect", { width: 600, height: 400 }).catch(() => undefined);
    const size = await host.executeAsync<{ width: number; height: number }>(
      `const done = arguments[arguments.length - 1];
       setTimeout(() => window.__KORVANE__.core.invoke("plugin:window|inner_size", {}).then(done, done), 300);`,
    );
    expect(size.width).toBeGreaterThanOrEqual(1024);
    expect(size.height).toBeGreaterThanOrEqual(640);
    await host.session("POST", "/window/rect", { width: 1280, height: 800 }).catch(() => undefined);
  });

  it("has the bridge object before the first script of a page runs", async () => {
    // A page of our origin whose very first script is inline in its head.
    await host.execute(
      `const page = "<!doctype html><html><head><script>window.__bridgeAtFirstScript = typeof window.__KORVANE__ + ':' + typeof (window.__KORVANE__ && window.__KORVANE__.core.invoke);<\\/script></head><body>probe</body></html>";
       location.href = URL.createObjectURL(new Blob([page], { type: "text/html" }));
       return null;`,
    );
    const seen = await host.waitFor<string>(
      "the probe page",
      `return document.body && document.body.textContent === "probe" ? window.__bridgeAtFirstScript : null;`,
    );
    expect(seen).toBe("object:function");
  });

  it("keeps its page when a local file would replace it", async () => {
    await host.session("POST", "/url", { url: "korvane://localhost/index.html" });
    // The refused load never finishes, so the driver may wait for it only briefly.
    await host.session("POST", "/timeouts", { pageLoad: 2000 });
    await host.session("POST", "/url", { url: "file:///etc/hostname" }).catch(() => undefined);
    await host.session("POST", "/timeouts", { pageLoad: 300000 });
    const url = await host.execute<string>("return location.href;");
    expect(url).toMatch(/^korvane:\/\/localhost\//);
  });

  it("keeps the bridge away from a page that is not the program's own", async () => {
    const server = createServer((_, response) => {
      response.writeHead(200, { "content-type": "text/html" });
      response.end("<!doctype html><title>elsewhere</title><p>elsewhere</p>");
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    try {
      const { port } = server.address() as AddressInfo;
      await host.session("POST", "/url", { url: `http://127.0.0.1:${port}/` });
      const outcome = await host.executeAsync<{ bridge: string; posted: unknown }>(
        `const done = arguments[arguments.length - 1];
         const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvane;
         const bridge = typeof window.__KORVANE__;
         if (!handler) { done({ bridge, posted: "no handler" }); return; }
         // A message that did not come through the bridge's own script is refused.
         handler.postMessage(JSON.stringify({ token: "guess", cmd: "list_printers", args: {} })).then(
           (value) => done({ bridge, posted: JSON.parse(value) }), (value) => done({ bridge, posted: String(value) }));`,
      );
      expect(outcome.bridge).toBe("undefined");
      expect(outcome.posted).not.toHaveProperty("value");

      // Back on the program's own page, the bridge is there again.
      await host.session("POST", "/url", { url: "korvane://localhost/index.html" });
      expect(await host.execute<string>("return typeof window.__KORVANE__;")).toBe("object");
    } finally {
      server.close();
    }
  });

  it("loads the page again when its web process dies", async () => {
    await host.session("POST", "/url", { url: "korvane://localhost/index.html" });
    await host.execute(`window.__beforeCrash = true; return null;`);
    // The host's page process is a direct child of the host.
    const children = execFileSync("pgrep", ["-P", String(host.hostPid), "-f", "WebKitWebProcess"]).toString().trim().split("\n");
    for (const pid of children) process.kill(Number(pid), "SIGKILL");
    // The driver's session dies with the page process; the window lives on.
    await new Promise((done) => setTimeout(done, 500));
    await host.newSession();
    const reloaded = await host.waitFor<boolean>(
      "the page to come back",
      `const root = document.getElementById("root");
       return !window.__beforeCrash && document.readyState === "complete" && root && root.childElementCount > 0;`,
    );
    expect(reloaded).toBe(true);
  });

  it("ends the process with exit code 0 when the window is closed", async () => {
    await host.session("DELETE", "/window").catch(() => undefined);
    const exit = await Promise.race([
      host.exited,
      new Promise<"still running">((done) => setTimeout(() => done("still running"), 15000)),
    ]);
    expect(exit).toEqual({ code: 0, signal: null });
  });
});
