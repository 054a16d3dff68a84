// A till for the Chromium tests: the local backend for a business with the given settings,
// the page built against it and served on loopback, and the browser, all ended together.
import { rm } from "node:fs/promises";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchChromium } from "./chromium";
import { startE2eBackend, type E2eBackend } from "./e2e-backend";
import { buildPage } from "./page-build";
import { startStaticServer, type StaticServer } from "./static-server";

export interface ChromiumTill {
  server: StaticServer;
  backend: E2eBackend;
  browser: Browser;
  /** A new page of `context` at `path`, signed in as the business's owner. */
  signIn(context: BrowserContext, path?: string): Promise<Page>;
  close(): Promise<void>;
}

export async function startChromiumTill(settings: Record<string, unknown>): Promise<ChromiumTill> {
  let pageDir = "";
  const server = await startStaticServer(() => pageDir);
  let backend: E2eBackend | null = null;
  let browser: Browser | null = null;
  const close = async () => {
    await browser?.close().catch(() => undefined);
    await server.close().catch(() => undefined);
    await backend?.stop().catch(() => undefined);
    if (pageDir) await rm(pageDir, { recursive: true, force: true });
  };
  try {
    backend = await startE2eBackend({ origins: [server.origin], settings });
    pageDir = await buildPage(backend.url, backend.anonKey);
    browser = await launchChromium();
  } catch (error) {
    await close();
    throw error;
  }
  const owner = backend.owner;
  return {
    server,
    backend,
    browser,
    async signIn(context, path = "/") {
      const page = await context.newPage();
      page.on("pageerror", (error) => console.error("page error:", error.message));
      await page.goto(server.origin + path);
      await page.getByLabel("E-mail").fill(owner.email);
      await page.getByLabel("Password").fill(owner.password);
      await page.getByRole("button", { name: "Sign in" }).click();
      return page;
    },
    close,
  };
}
