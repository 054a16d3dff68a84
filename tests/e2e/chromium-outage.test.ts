// The till in Chromium when its backend goes away, through a stand-in in front of the
// local backend that can stop (connections refused) or pause (connections taken and never
// answered): a sale is kept on the device within the save's time limit and its receipt
// prints from the last known settings without waiting; later sales are kept at once; each
// kept sale becomes one invoice with its time of sale once the backend answers again,
// whatever screen is shown; a till reloaded meanwhile opens its register from what it
// read last and sells; "Change register" never strands it; sign-out always ends on the
// sign-in screen.
import { rm } from "node:fs/promises";
import type { Browser, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { launchChromium } from "./support/chromium";
import { startBackendStandIn, type BackendStandIn, type StandInMode } from "./support/backend-stand-in";
import { startE2eBackend, type E2eBackend } from "./support/e2e-backend";
import { openShift } from "./support/open-shift";
import { buildPage } from "./support/page-build";
import { COUNTER_HARDWARE, fakeDesktopBridge, type HostCall } from "./support/fake-desktop-bridge";
import { startStaticServer, type StaticServer } from "./support/static-server";

const FOOTER = "Come again soon";

describe("the till when its backend stops or hangs, in Chromium", () => {
  let server: StaticServer;
  let backend: E2eBackend;
  let standIn: BackendStandIn;
  let pageDir = "";
  let browser: Browser;

  beforeAll(async () => {
    server = await startStaticServer(() => pageDir);
    backend = await startE2eBackend({ origins: [server.origin], settings: { hardware: COUNTER_HARDWARE } });
    await backend.db.query(
      `insert into public.app_invoice_templates (business_id, template_name, template_type, template_config, layout_config, is_default)
       values ($1, 'Till', 'thermal_receipt', $2::jsonb, '{}'::jsonb, true)`,
      [backend.business.id, JSON.stringify({ paper_width: "80mm", footer_content: FOOTER })],
    );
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

  async function signIn(): Promise<Page> {
    const context = await browser.newContext();
    await context.addInitScript(fakeDesktopBridge);
    const page = await context.newPage();
    page.on("pageerror", (error) => console.error("page error:", error.message));
    await page.goto(server.origin + "/pos");
    await page.getByLabel("E-mail").fill(backend.owner.email);
    await page.getByLabel("Password").fill(backend.owner.password);
    await page.getByRole("button", { name: "Sign in" }).click();
    return page;
  }

  /** Rings up one line paid in exact cash; answers the page's clock at the click. */
  async function completeSale(page: Page, item: string): Promise<number> {
    await page.getByLabel("Item name").fill(item);
    await page.getByLabel("Price").fill("3.00");
    const clickedAt = await page.evaluate(() => Date.now());
    await page.getByRole("button", { name: "Complete sale" }).click();
    return clickedAt;
  }

  /**
   * A till that has sold once while the backend answered, so it has read its settings and
   * templates as a till in use has; back on a new sale.
   */
  async function tillThatHasSold(): Promise<Page> {
    const page = await signIn();
    await openShift(page, "Register 1");
    await completeSale(page, "Tea");
    await page.getByRole("heading", { name: "Sale complete" }).waitFor();
    await expect.poll(async () => (await prints(page)).length).toBe(1);
    await page.getByRole("button", { name: "New sale" }).click();
    return page;
  }

  const hostCalls = (page: Page) => page.evaluate(() => (window as unknown as { __hostCalls: HostCall[] }).__hostCalls);
  const prints = async (page: Page) => (await hostCalls(page)).filter((call) => call.command === "print_receipt");

  async function invoicesNamed(item: string) {
    return backend.db.query<{ idempotency_key: string; invoice_number: string }>(
      `select i.idempotency_key, i.invoice_number from public.invoices i
        where i.business_id = $1 and exists (select 1 from public.invoice_items l where l.invoice_id = i.id and l.name = $2)`,
      [backend.business.id, item],
    );
  }

  /** The keys of a signed-in session this device keeps, with the account's rows kept for it. */
  const storedSessionKeys = (page: Page) =>
    page.evaluate(() =>
      Object.keys(localStorage).filter((key) => key.startsWith("tlwmk-session-") || key.startsWith("korvane_account_rows::")),
    );

  const keptSales = (page: Page) =>
    page.evaluate((businessId) => {
      const sales: Array<{ id: string; invoice_number: string; args: Record<string, unknown> }> = [];
      for (let index = 0; index < localStorage.length; index++) {
        const key = localStorage.key(index) ?? "";
        if (key.startsWith("korvane_offline_sale:") && key.endsWith("::" + businessId)) sales.push(JSON.parse(localStorage.getItem(key) ?? "{}"));
      }
      return sales;
    }, backend.business.id);

  it("keeps a sale the backend takes and never answers, prints it at once, and saves it once when the backend answers", async () => {
    const page = await tillThatHasSold();

    await standIn.setMode("paused");
    const clickedAt = await completeSale(page, "Muffin");
    await page.getByText("Saved on this device", { exact: false }).waitFor({ timeout: 15_000 });
    const keptAt = await page.evaluate(() => Date.now());
    // The save gives up after 8 s; the page notices within a moment of that.
    expect(keptAt - clickedAt).toBeLessThan(10_000);
    const invoice = (await page.locator("strong").first().textContent()) ?? "";
    expect(invoice).toMatch(/^OFFLINE-\d+$/);

    // The receipt goes to the printer from the last known settings and template while
    // the backend still hangs.
    await expect.poll(async () => (await prints(page)).length, { timeout: 5_000 }).toBe(2);
    const receipt = (await prints(page))[1] as HostCall;
    expect(receipt.at - keptAt).toBeLessThan(2_000);
    const printed = Buffer.from(String(receipt.args?.dataBase64), "base64").toString("latin1");
    expect(printed).toContain("Inv: " + invoice);
    expect(printed).toContain(FOOTER);

    const [kept] = await keptSales(page);
    const key = String(kept?.args.p_idempotency_key);
    expect(await invoicesNamed("Muffin")).toEqual([]);

    // The backend wakes up: the request it took is answered late, and the kept sale is
    // sent with the same key. One invoice either way.
    await standIn.setMode("forward");
    await page.getByRole("button", { name: "New sale" }).click();
    await expect.poll(() => keptSales(page), { timeout: 15_000 }).toEqual([]);
    const saved = await invoicesNamed("Muffin");
    expect(saved).toHaveLength(1);
    expect(saved[0]?.idempotency_key).toBe(key);
    await page.getByText("waits to be sent", { exact: false }).waitFor({ state: "detached" });
    await page.context().close();
  });

  it("keeps the sales after the first of a hang at once, and saves each once with its time of sale as soon as the backend answers, on the sale-complete screen", async () => {
    const page = await tillThatHasSold();
    const complete = page.getByRole("heading", { name: "Sale complete" });

    await standIn.setMode("paused");
    const items = ["Hang 1", "Hang 2", "Hang 3", "Hang 4", "Hang 5"];
    const clickedAt: number[] = [await completeSale(page, items[0] as string)];
    // The first sale waits out the save's time limit; that tells the till the backend is away.
    await page.getByText("Saved on this device", { exact: false }).waitFor({ timeout: 15_000 });
    const keptIn: number[] = [];
    for (const item of items.slice(1)) {
      await page.getByRole("button", { name: "New sale" }).click();
      const at = await completeSale(page, item);
      await complete.waitFor({ timeout: 5_000 });
      keptIn.push((await page.evaluate(() => Date.now())) - at);
      clickedAt.push(at);
    }
    for (const took of keptIn) expect(took).toBeLessThan(1_000);
    const kept = await keptSales(page);
    expect(kept).toHaveLength(5);
    expect(await invoicesNamed("Hang 1")).toEqual([]);

    // The backend wakes well after the first sale; the till stays on the sale-complete screen.
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, (clickedAt[0] as number) + 15_000 - Date.now())));
    await standIn.setMode("forward");
    const resumedAt = Date.now();
    await expect.poll(() => keptSales(page), { timeout: 20_000 }).toEqual([]);
    expect(await complete.isVisible()).toBe(true);

    for (const [index, item] of items.entries()) {
      const saved = await backend.db.query<{ created_at: string; idempotency_key: string }>(
        `select to_json(i.created_at) #>> '{}' as created_at, i.idempotency_key from public.invoices i
          where i.business_id = $1 and exists (select 1 from public.invoice_items l where l.invoice_id = i.id and l.name = $2)`,
        [backend.business.id, item],
      );
      expect(saved, item).toHaveLength(1);
      const soldAt = Date.parse(saved[0]?.created_at ?? "");
      // The time the sale was completed, not the time the backend took it in.
      expect(soldAt - (clickedAt[index] as number), item).toBeGreaterThanOrEqual(0);
      expect(soldAt - (clickedAt[index] as number), item).toBeLessThan(1_000);
      expect(resumedAt - soldAt, item).toBeGreaterThan(5_000);
      const copy = kept.find((sale) => sale.args.p_idempotency_key === saved[0]?.idempotency_key);
      expect(Date.parse(String(copy?.args.p_created_at)), item).toBe(soldAt);
    }
    await page.context().close();
  });

  it("sends a sale kept while the backend was stopped as soon as it answers again, with the settings shown", async () => {
    const page = await tillThatHasSold();
    await standIn.setMode("stopped");
    await completeSale(page, "Bagel");
    await page.getByText("Saved on this device", { exact: false }).waitFor();
    await page.getByRole("navigation", { name: "Screens" }).getByRole("link", { name: "Settings" }).click();
    await page.getByRole("heading", { name: "Settings" }).waitFor();
    expect(await keptSales(page)).toHaveLength(1);

    // No online event: the backend simply answers again.
    await standIn.setMode("forward");
    await expect.poll(() => keptSales(page), { timeout: 15_000 }).toEqual([]);
    expect(await invoicesNamed("Bagel")).toHaveLength(1);
    expect(await page.getByRole("heading", { name: "Settings" }).isVisible()).toBe(true);
    await page.context().close();
  });

  it.each<[string, StandInMode, number]>([
    // A refused connection is known at once; a hang is waited out for the reads' 8 s.
    ["stopped", "stopped", 4_000],
    ["taking requests and never answering", "paused", 11_000],
  ])("goes back to its own shift after Change register while the backend is %s, and says why the registers are missing", async (_name, mode, within) => {
    const page = await signIn();
    await openShift(page, "Register 1");

    // While the backend answers, the list comes with the cursor on this device's register,
    // whose shift goes on.
    await page.getByRole("button", { name: "Change register" }).click();
    await page.getByLabel("Register 1", { exact: true }).waitFor();
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement | null)?.labels?.[0]?.textContent)).toBe("Register 1");
    await page.getByRole("button", { name: "Continue shift" }).click();
    await page.getByRole("button", { name: "Complete sale" }).waitFor();

    const shiftKey = "korvane_pos_shift::" + backend.business.id;
    const keptShift = await page.evaluate((key) => localStorage.getItem(key), shiftKey);
    expect(keptShift).toContain(backend.registers["Register 1"]);
    await standIn.setMode(mode);
    const clickedAt = Date.now();
    await page.getByRole("button", { name: "Change register" }).click();
    const failure = page.getByRole("alert").filter({ hasText: "Could not load the registers" });
    await failure.waitFor({ timeout: 20_000 });
    expect(Date.now() - clickedAt).toBeLessThan(within);
    expect(await failure.textContent()).not.toMatch(/TypeError|Failed to fetch|Load failed/);
    expect(await failure.getByRole("button", { name: "Try again" }).isVisible()).toBe(true);

    // This device is still Register 1 on its shift: it goes back to it and sells.
    await page.getByRole("button", { name: "Continue shift" }).click();
    await page.getByRole("button", { name: "Complete sale" }).waitFor();
    expect(await page.evaluate((key) => localStorage.getItem(key), shiftKey)).toBe(keptShift);
    const item = `Changed back ${mode}`;
    await completeSale(page, item);
    await page.getByText("Saved on this device", { exact: false }).waitFor({ timeout: 15_000 });

    await standIn.setMode("forward");
    await expect.poll(() => keptSales(page), { timeout: 20_000 }).toEqual([]);
    expect(await invoicesNamed(item)).toHaveLength(1);
    await page.context().close();
  });

  it("prints a sale kept while the backend is stopped at once, lists it, and saves it later with its own time and receipt number", async () => {
    const page = await tillThatHasSold();

    await standIn.setMode("stopped");
    const clickedAt = await completeSale(page, "Pretzel");
    await page.getByText("Saved on this device", { exact: false }).waitFor();
    const invoice = (await page.locator("strong").first().textContent()) ?? "";
    await expect.poll(async () => (await prints(page)).length, { timeout: 15_000 }).toBe(2);
    const receipt = (await prints(page))[1] as HostCall;
    expect(receipt.at - clickedAt).toBeLessThan(2_000);
    expect(Buffer.from(String(receipt.args?.dataBase64), "base64").toString("latin1")).toContain(FOOTER);

    // The register lists the kept sale by its receipt number and the time it was sold.
    await page.getByRole("button", { name: "New sale" }).click();
    const [kept] = await keptSales(page);
    const soldAt = String(kept?.args.p_created_at);
    expect(Date.parse(soldAt) - clickedAt).toBeLessThan(1_000);
    const listed = await page.getByRole("list", { name: "Kept sales" }).textContent();
    expect(listed).toMatch(new RegExp(`^${invoice}, sold \\d{2}/\\d{2}/\\d{2} \\d{2}:\\d{2}$`));

    // Sent once the backend is back, the invoice keeps the sale's time and receipt number.
    await new Promise((resolve) => setTimeout(resolve, 1_500));
    await standIn.setMode("forward");
    await page.evaluate(() => window.dispatchEvent(new Event("online")));
    await expect.poll(() => keptSales(page), { timeout: 15_000 }).toEqual([]);
    const saved = await backend.db.query<{ created_at: string; offline_number: string }>(
      `select to_json(i.created_at) #>> '{}' as created_at, i.offline_number from public.invoices i
        where i.business_id = $1 and exists (select 1 from public.invoice_items l where l.invoice_id = i.id and l.name = 'Pretzel')`,
      [backend.business.id],
    );
    expect(saved).toHaveLength(1);
    expect(saved[0]?.offline_number).toBe(invoice);
    expect(Date.parse(saved[0]?.created_at ?? "")).toBe(Date.parse(soldAt));
    await page.context().close();
  });

  /** Makes the stored session's access expired, as after an outage longer than a token lasts. */
  const expireStoredAccess = (page: Page) =>
    page.evaluate(() => {
      for (const key of Object.keys(localStorage).filter((k) => k.startsWith("tlwmk-session-"))) {
        const stored = JSON.parse(localStorage.getItem(key) ?? "null");
        if (stored && typeof stored.expires_at === "number") {
          stored.expires_at = Math.floor(Date.now() / 1000) - 60;
          localStorage.setItem(key, JSON.stringify(stored));
        }
      }
    });

  it.each<[string, StandInMode, boolean, number]>([
    // A refused connection is known at once; a hang is waited out for the reads' 8 s.
    ["stopped", "stopped", false, 4_000],
    ["taking requests and never answering", "paused", false, 10_500],
    // The client would renew the access before handing the session over, which needs the backend.
    ["stopped, the stored session's access expired", "stopped", true, 10_500],
    ["taking requests and never answering, the stored session's access expired", "paused", true, 10_500],
  ])("opens the register after a reload while the backend is %s, and keeps a sale on the device", async (_name, mode, expired, within) => {
    const page = await tillThatHasSold();
    await standIn.setMode(mode);
    if (expired) await expireStoredAccess(page);
    const reloadedAt = Date.now();
    await page.reload();
    // The account's rows this device read last stand in for the backend's after its time limit.
    await page.getByRole("button", { name: "Complete sale" }).waitFor({ timeout: 20_000 });
    const shownAfter = Date.now() - reloadedAt;
    expect(shownAfter).toBeLessThan(within);
    expect(await page.getByRole("navigation", { name: "Screens" }).isVisible()).toBe(true);

    const item = `Restart ${mode}${expired ? " expired" : ""}`;
    const clickedAt = await completeSale(page, item);
    await page.getByText("Saved on this device", { exact: false }).waitFor({ timeout: 15_000 });
    const kept = await keptSales(page);
    expect(kept).toHaveLength(1);
    expect(Date.parse(String(kept[0]?.args.p_created_at)) - clickedAt).toBeLessThan(1_000);

    // Once the backend answers again the page is online within a check's time, whatever
    // the stored access's age, and the kept sale goes out. With the access expired the
    // outage lasts long enough for the client's tries to renew it to be seconds apart:
    // the page waited for the next of them before.
    if (expired) await new Promise((resolve) => setTimeout(resolve, Math.max(0, reloadedAt + 14_000 - Date.now())));
    await standIn.setMode("forward");
    const backAt = Date.now();
    await page.getByText("Offline: sales are kept on this device.").waitFor({ state: "detached", timeout: 20_000 });
    const onlineAfter = Date.now() - backAt;
    await expect.poll(() => keptSales(page), { timeout: 20_000 }).toEqual([]);
    const sentAfter = Date.now() - backAt;
    console.log(`back online ${onlineAfter} ms, kept sale sent ${sentAfter} ms after the backend's return (${mode}${expired ? ", expired" : ""})`);
    expect(onlineAfter).toBeLessThan(5_000);
    expect(sentAfter).toBeLessThan(6_000);
    expect(await invoicesNamed(item)).toHaveLength(1);
    await page.context().close();
  });

  it.each<[string, StandInMode, boolean]>([
    ["stopped", "stopped", false],
    ["taking requests and never answering", "paused", false],
    // The client's renewal of the expired access is still waiting for the backend at the sign-out.
    ["stopped, reloaded with the stored access expired", "stopped", true],
    ["taking requests and never answering, reloaded with the stored access expired", "paused", true],
  ])("signs out to the sign-in screen while the backend is %s, and stays signed out when it answers again", async (_name, mode, expired) => {
    const page = await signIn();
    await openShift(page, "Register 1");
    expect((await storedSessionKeys(page)).filter((key) => key.startsWith("korvane_account_rows::"))).toHaveLength(1);
    await standIn.setMode(mode);
    if (expired) {
      await expireStoredAccess(page);
      await page.reload();
      // The register opens from what the device kept.
      await page.getByRole("button", { name: "Complete sale" }).waitFor({ timeout: 20_000 });
    }
    const clickedAt = Date.now();
    await page.getByRole("button", { name: "Sign out" }).click();
    await page.getByRole("heading", { name: "Sign in to Korvane POS" }).waitFor({ timeout: 5_000 });
    expect(Date.now() - clickedAt).toBeLessThan(3_000);
    // The device keeps nothing a reload could sign in with.
    expect(await storedSessionKeys(page)).toEqual([]);

    // The backend answers again, the requests it took meanwhile included: nothing signs the
    // page back in (a renewal answered late came back within 5 s before).
    await standIn.setMode("forward");
    await page.waitForTimeout(8_000);
    expect(new URL(page.url()).pathname).toBe("/login");
    expect(await storedSessionKeys(page)).toEqual([]);

    // The sign-in heading also shows while a stored session is still being read, so each
    // check below waits for the page to have decided: the register sends a visitor to
    // sign-in only once loading has ended without a session.
    await page.reload();
    await page.getByRole("heading", { name: "Sign in to Korvane POS" }).waitFor();
    await page.goto(server.origin + "/pos");
    await page.waitForURL(`${server.origin}/login`, { timeout: 15_000 });
    await page.getByRole("heading", { name: "Sign in to Korvane POS" }).waitFor();
    expect(await page.getByRole("status").filter({ hasText: "Loading…" }).count()).toBe(0);
    expect(await storedSessionKeys(page)).toEqual([]);
    await page.context().close();
  });
});
