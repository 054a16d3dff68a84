// Sign-in in Chromium when the backend does not answer, through a stand-in in front of the
// local backend: with the backend taking the request and never answering, sign-in gives up
// after its time limit and says so in words; with the backend stopped it says the servers
// could not be reached; either way the button works again and, once the backend is back,
// signs in. A sign-in it gave up on never signs the till in when the backend answers it later.
import { rm } from "node:fs/promises";
import type { Browser, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { launchChromium } from "./support/chromium";
import { startBackendStandIn, type BackendStandIn } from "./support/backend-stand-in";
import { startE2eBackend, type E2eBackend } from "./support/e2e-backend";
import { buildPage } from "./support/page-build";
import { startStaticServer, type StaticServer } from "./support/static-server";

const NO_ANSWER = "The Korvane servers did not answer. Check the connection and try again.";
const UNREACHABLE = "The Korvane servers could not be reached. Check the connection and try again.";
// The browser's own texts for a request that failed, which the screen must not show.
const RAW_TEXTS = /Failed to fetch|Load failed|TypeError|NetworkError/;

describe("sign-in when the backend does not answer, in Chromium", () => {
  let server: StaticServer;
  let backend: E2eBackend;
  let standIn: BackendStandIn;
  let pageDir = "";
  let browser: Browser;

  beforeAll(async () => {
    server = await startStaticServer(() => pageDir);
    backend = await startE2eBackend({ origins: [server.origin], settings: {} });
    standIn = await startBackendStandIn(backend.url);
    pageDir = await buildPage(standIn.url, backend.anonKey);
    browser = await launchChromium();
  });

  afterEach(async () => {
    await standIn.setMode("forward");
  });

  afterAll(async () => {
    await browser?.close().catch(() => undefined);
    await standIn?.close().catch(() => undefined);
    await server?.close().catch(() => undefined);
    await backend?.stop().catch(() => undefined);
    if (pageDir) await rm(pageDir, { recursive: true, force: true });
  });

  async function signInPage(): Promise<Page> {
    const page = await (await browser.newContext()).newPage();
    page.on("pageerror", (error) => console.error("page error:", error.message));
    await page.goto(server.origin + "/login");
    await page.getByLabel("E-mail").fill(backend.owner.email);
    await page.getByLabel("Password").fill(backend.owner.password);
    return page;
  }

  it("gives up on a backend that never answers, says so, and signs in with the same button once it is back", async () => {
    const page = await signInPage();
    await standIn.setMode("paused");
    const clickedAt = Date.now();
    await page.getByRole("button", { name: "Sign in" }).click();
    expect(await page.getByRole("button", { name: "Signing in…" }).isDisabled()).toBe(true);
    await page.getByRole("alert").filter({ hasText: NO_ANSWER }).waitFor({ timeout: 15_000 });
    const gaveUpAfter = Date.now() - clickedAt;
    expect(gaveUpAfter).toBeGreaterThanOrEqual(7_500);
    expect(gaveUpAfter).toBeLessThan(11_000);
    expect(await page.getByRole("button", { name: "Sign in" }).isEnabled()).toBe(true);

    // The backend stops outright: the next try says it could not be reached, in words.
    await standIn.setMode("stopped");
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByRole("alert").filter({ hasText: UNREACHABLE }).waitFor({ timeout: 5_000 });
    expect(await page.locator("main").innerText()).not.toMatch(RAW_TEXTS);
    expect(await page.getByRole("button", { name: "Sign in" }).isEnabled()).toBe(true);

    await standIn.setMode("forward");
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByRole("heading", { name: "Open the register" }).waitFor();
    await page.context().close();
  });

  it("stays on sign-in, keeping no session, when the backend answers a sign-in after the screen gave up on it", async () => {
    const page = await signInPage();
    await standIn.setMode("paused");
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByRole("alert").filter({ hasText: NO_ANSWER }).waitFor({ timeout: 15_000 });

    // The backend wakes and answers the request it took: it signed in 1 to 3 s later before.
    await standIn.setMode("forward");
    await page.waitForTimeout(6_000);
    expect(new URL(page.url()).pathname).toBe("/login");
    expect(await page.getByRole("alert").innerText()).toBe(NO_ANSWER);
    expect(await page.evaluate(() => Object.keys(localStorage).filter((key) => key.startsWith("tlwmk-session-")))).toEqual([]);

    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByRole("heading", { name: "Open the register" }).waitFor();
    await page.context().close();
  });

  it("keeps the backend's own words for a wrong password", async () => {
    const page = await signInPage();
    await page.getByLabel("Password").fill("not-the-password");
    await page.getByRole("button", { name: "Sign in" }).click();
    const alert = page.getByRole("alert");
    await alert.waitFor();
    expect(await alert.innerText()).not.toMatch(/Korvane servers/);
    expect(await page.getByRole("button", { name: "Sign in" }).isEnabled()).toBe(true);
    await page.context().close();
  });
});
