// The customer display page in Chromium against the built page and the local backend: it
// joins the business's customer-display topic with the page's own signed-in client, is
// counted there as a display, shows a register's feed, and Escape takes it back.
import { rm } from "node:fs/promises";
import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import WebSocket from "ws";
import { createCustomerDisplayPublisher } from "../../web/shared/display/customer-display-feed";
import { countDisplays, createDisplayTopicHub, type DisplayTopicLease, type TopicBackend } from "../../web/shared/display/display-topic";
import { launchChromium } from "./support/chromium";
import { startE2eBackend, type E2eBackend } from "./support/e2e-backend";
import { buildPage } from "./support/page-build";
import { startStaticServer, type StaticServer } from "./support/static-server";

describe("the customer display in Chromium", () => {
  let server: StaticServer;
  let backend: E2eBackend;
  let pageDir = "";
  let browser: Browser;
  let till: SupabaseClient;
  let lease: DisplayTopicLease | null = null;

  beforeAll(async () => {
    server = await startStaticServer(() => pageDir);
    backend = await startE2eBackend({ origins: [server.origin], settings: {} });
    pageDir = await buildPage(backend.url, backend.anonKey);
    browser = await launchChromium();
    till = createClient(backend.url, backend.anonKey, {
      auth: { persistSession: false, autoRefreshToken: false },
      realtime: { transport: WebSocket as unknown as typeof globalThis.WebSocket },
    });
    const { error } = await till.auth.signInWithPassword({ email: backend.owner.email, password: backend.owner.password });
    if (error) throw new Error(error.message);
  });

  afterAll(async () => {
    lease?.leave();
    await till?.removeAllChannels().catch(() => undefined);
    await browser?.close().catch(() => undefined);
    await server?.close().catch(() => undefined);
    await backend?.stop().catch(() => undefined);
    if (pageDir) await rm(pageDir, { recursive: true, force: true });
  });

  const consoleLines: string[] = [];

  async function signIn(): Promise<Page> {
    const page = await (await browser.newContext()).newPage();
    page.on("pageerror", (error) => console.error("page error:", error.message));
    page.on("console", (message) => consoleLines.push(message.text()));
    await page.goto(server.origin + "/pos");
    await page.getByLabel("E-mail").fill(backend.owner.email);
    await page.getByLabel("Password").fill(backend.owner.password);
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByRole("heading", { name: "Open the register" }).waitFor();
    return page;
  }

  it("is counted as a display, shows the register's cart, and goes back on Escape", async () => {
    const page = await signIn();
    lease = createDisplayTopicHub(() => till as unknown as TopicBackend).join(backend.business.id, {});
    await vi.waitFor(() => expect(lease?.subscribed()).toBe(true), { timeout: 15000 });
    expect(countDisplays(lease.peers())).toBe(0);

    await page.goto(server.origin + "/customer-display");
    await page.getByRole("heading", { name: "Welcome to Corner Shop" }).waitFor();
    await vi.waitFor(() => expect(countDisplays(lease?.peers() ?? [])).toBe(1), { timeout: 15000 });

    const publisher = createCustomerDisplayPublisher(lease, "Register 1");
    await publisher.publish({
      status: "paying",
      items: [{ name: "Rye loaf", quantity: 1, unitPrice: 4.2, total: 4.2 }],
      subtotal: 4.2,
      discount: 0,
      tax: 0,
      total: 4.2,
      customer: null,
      amountDue: 4.2,
      change: null,
    });
    await page.getByRole("cell", { name: "Rye loaf" }).waitFor();
    await page.getByText("Amount due: $4.20").waitFor();

    await page.keyboard.press("Escape");
    await page.getByRole("heading", { name: "Open the register" }).waitFor();
    await vi.waitFor(() => expect(countDisplays(lease?.peers() ?? [])).toBe(0), { timeout: 15000 });
    // The page is the build users get: React's development build would have asked for its DevTools.
    expect(consoleLines.filter((line) => line.includes("React DevTools"))).toEqual([]);
    await page.context().close();
  });
});
