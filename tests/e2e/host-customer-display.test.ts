// The customer display inside the real desktop host under Xvfb: the device check panel's
// "Open display" opens the display page as a second top-level window of the host (a second
// click reuses it), the pop-up's page calls are checked under its own window label, the
// register's cart shows on the display within a second, and Escape closes the display.
// A link to another site that asks for a new window goes to the system's browser, which
// here is a stand-in that writes down the address it was given.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { DEFAULT_BACKEND_ANON_KEY, DEFAULT_BACKEND_URL } from "../../web/shared/data/backend-client";
import { HostSession, hostBinary, removeHostFolder } from "./host-harness";
import { startE2eBackend, type E2eBackend } from "./support/e2e-backend";

const HOST_ORIGINS = ["korvane://localhost", "http://korvane.localhost"];
const BACKEND_PORT = Number(new URL(DEFAULT_BACKEND_URL).port);

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

describe.skipIf(!existsSync(hostBinary))("the customer display in the desktop host", () => {
  let backend: E2eBackend | undefined;
  let host: HostSession | undefined;
  let profile = "";
  let opened = "";
  let main = "";

  beforeAll(async () => {
    // The system's browser for https addresses: a desktop entry in the host's own data folder.
    profile = mkdtempSync(join(tmpdir(), "korvane-popups-"));
    opened = join(profile, "opened-in-browser.txt");
    mkdirSync(join(profile, "data", "applications"), { recursive: true });
    mkdirSync(join(profile, "config"), { recursive: true });
    writeFileSync(
      join(profile, "data", "applications", "korvane-test-browser.desktop"),
      // Written under another name and renamed, so the file never exists without the address.
      `[Desktop Entry]\nType=Application\nName=Test browser\nExec=sh -c 'printf %s "$1" > ${opened}.part && mv ${opened}.part ${opened}' browser %u\nMimeType=x-scheme-handler/https;\n`,
    );
    writeFileSync(join(profile, "config", "mimeapps.list"), "[Default Applications]\nx-scheme-handler/https=korvane-test-browser.desktop\n");
    backend = await startE2eBackend({ origins: HOST_ORIGINS, settings: {}, port: BACKEND_PORT, anonKey: DEFAULT_BACKEND_ANON_KEY });
    host = await HostSession.start({ profile });
  });

  afterAll(async () => {
    await host?.stop().catch(() => undefined);
    await backend?.stop().catch(() => undefined);
    if (profile) await removeHostFolder(profile);
  });


  const click = (xpath: string) => host!.click(xpath);
  const type = (label: string, text: string) => host!.type(label, text);
  const pageShows = (text: string) => host!.pageShows(text);

  const handles = () => host!.session("GET", "/window/handles") as Promise<string[]>;
  const switchTo = (handle: string) => host!.session("POST", "/window", { handle });

  async function handleCount(count: number): Promise<string[]> {
    for (let i = 0; i < 150; i++) {
      const open = await handles();
      if (open.length === count) return open;
      await sleep(100);
    }
    throw new Error(`expected ${count} windows, the host has ${(await handles()).length}`);
  }

  // A page call through the bridge: the command's answer, or its refusal as "error: <text>".
  function invoke(command: string): Promise<string> {
    return host!.executeAsync<string>(
      `const done = arguments[arguments.length - 1];
       window.__KORVANE__.core.invoke(${JSON.stringify(command)}, {}).then((value) => done(String(value)), (error) => done("error: " + String(error)));`,
    );
  }

  it("opens the display as one second window that follows the register's cart", async () => {
    await pageShows("Sign in to Korvane POS");
    await type("E-mail", backend!.owner.email);
    await type("Password", backend!.owner.password);
    await click("//button[normalize-space(.)='Sign in']");
    await pageShows("Open the register");
    await click("//label[normalize-space(.)='Register 1']/input");
    await click("//button[normalize-space(.)='Open shift']");
    await pageShows("Complete sale");

    // The only way to the settings inside the host: the staff navigation.
    [main = ""] = await handles();
    await click("//nav[@aria-label='Screens']//a[normalize-space(.)='Settings']");
    await click("//button[normalize-space(.)='Open display']");
    const popup = (await handleCount(2)).find((handle) => handle !== main);
    await click("//button[normalize-space(.)='Open display']");
    await sleep(1500);
    expect(await handles()).toHaveLength(2);

    await switchTo(popup!);
    await host!.waitFor<boolean>("the display page", `return location.pathname === "/customer-display" || null;`);
    await pageShows("Welcome to Corner Shop");
    // The size the page asked for: at most 1280 × 800 on this 1600 × 1000 screen.
    expect(await host!.execute<number[]>("return [window.innerWidth, window.innerHeight];")).toEqual([1280, 800]);
    expect(await host!.execute<boolean>("return !document.querySelector('nav') && !document.body.innerText.includes('Sign out');")).toBe(true);
    // The pop-up's calls are checked under its own window: a service key granted to the
    // main window only is refused there.
    expect(await invoke("plugin:app|name")).toBe("error: Command plugin:app|name not allowed by ACL");
    await host!.execute(
      `window.__seenAt = null;
       window.__watch = setInterval(() => {
         if (window.__seenAt === null && document.body.innerText.includes("Rye loaf")) window.__seenAt = Date.now();
       }, 20);`,
    );

    await switchTo(main!);
    expect(await invoke("plugin:app|name")).toBe("Korvane POS");
    await click("//nav[@aria-label='Screens']//a[normalize-space(.)='Register']");
    await type("Item name", "Rye loaf");
    await type("Price", "4.20");
    const typedAt = await host!.execute<number>("return Date.now();");

    await switchTo(popup!);
    const seenAt = await host!.waitFor<number>("the line on the display", "return window.__seenAt;", 10000);
    expect(seenAt - typedAt).toBeLessThan(1000);
    await pageShows("$4.20");

    // Escape closes a display that was opened as its own window.
    await host!.execute(`setTimeout(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })), 0);`);
    await handleCount(1);
  });

  it("opens a link to another site in the system's browser, not in a window of the host", async () => {
    await switchTo(main);
    await host!.execute(
      `const link = document.createElement("a");
       link.href = "https://shop.example.test/help";
       link.target = "_blank";
       link.rel = "noopener noreferrer";
       link.id = "external-help";
       link.textContent = "Help";
       document.body.prepend(link);`,
    );
    await click("//a[@id='external-help']");
    // The address, once the stand-in has written it (an empty or missing file is not yet an answer).
    let address = "";
    for (let i = 0; i < 100 && address === ""; i++) {
      address = existsSync(opened) ? readFileSync(opened, "utf8") : "";
      if (address === "") await sleep(100);
    }
    expect(address).toBe("https://shop.example.test/help");
    expect(await handles()).toHaveLength(1);
    expect(await host!.execute<string>("return location.pathname;")).toBe("/pos");
  });
});
