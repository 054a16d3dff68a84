// A cashier's sale in Chromium against the built page and the local backend, with the
// desktop host's bridge object faked before the page's scripts: the receipt goes to
// print_receipt with the drawer pulse after the cut, and one audit row is written; when
// the host refuses the job, the receipt falls back to the browser's print dialog.
import { rm } from "node:fs/promises";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { DRAWER_KICK, ESC_POS } from "../../web/features/escpos/escpos";
import { launchChromium } from "./support/chromium";
import { startE2eBackend, type E2eBackend } from "./support/e2e-backend";
import { expectedReceipt, type ReceiptSetting } from "./support/expected-receipt";
import { openShift } from "./support/open-shift";
import { buildPage } from "./support/page-build";
import { COUNTER_HARDWARE, fakeDesktopBridge, type HostCall } from "./support/fake-desktop-bridge";
import { startStaticServer, type StaticServer } from "./support/static-server";

const FOOTER = "Thank you for shopping";
const RECEIPT: ReceiptSetting = {
  business: { name: "Corner Shop", address: "1 High Street", phone: "555-0100", email: null },
  staffName: "Ada Owner",
  footer: FOOTER,
  paperWidth: 80,
  openDrawer: true,
  register: "Register 1",
};

function decodeBase64(text: string): number[] {
  return [...Buffer.from(text, "base64")];
}

function endsWith(bytes: readonly number[], tail: readonly number[]): boolean {
  return tail.every((byte, index) => bytes[bytes.length - tail.length + index] === byte);
}

describe("a cash sale in Chromium", () => {
  let server: StaticServer;
  let backend: E2eBackend;
  let pageDir = "";
  let browser: Browser;

  beforeAll(async () => {
    server = await startStaticServer(() => pageDir);
    backend = await startE2eBackend({ origins: [server.origin], settings: { hardware: COUNTER_HARDWARE } });
    await backend.db.query(
      `insert into public.app_invoice_templates (business_id, template_name, template_type, template_config, layout_config, is_default)
       values ($1, 'Till', 'thermal_receipt', $2::jsonb, $3::jsonb, true)`,
      [backend.business.id, JSON.stringify({ paper_width: "80mm", footer_content: FOOTER }), JSON.stringify({ show_sku: false })],
    );
    pageDir = await buildPage(backend.url, backend.anonKey);
    browser = await launchChromium();
  });

  afterAll(async () => {
    await browser?.close().catch(() => undefined);
    await server?.close().catch(() => undefined);
    await backend?.stop().catch(() => undefined);
    if (pageDir) await rm(pageDir, { recursive: true, force: true });
  });

  async function openTill(refusePrint: boolean): Promise<Page> {
    const context = await browser.newContext();
    await context.addInitScript(fakeDesktopBridge, refusePrint);
    const page = await context.newPage();
    page.on("pageerror", (error) => console.error("page error:", error.message));
    await page.goto(server.origin + "/pos");
    await page.getByLabel("E-mail").fill(backend.owner.email);
    await page.getByLabel("Password").fill(backend.owner.password);
    await page.getByRole("button", { name: "Sign in" }).click();
    await openShift(page, "Register 1");
    return page;
  }

  async function ringUpCashSale(page: Page, item: string, numbered = /^INV-\d{6}$/): Promise<string> {
    await page.getByLabel("Item name").fill(item);
    await page.getByLabel("Quantity").fill("2");
    await page.getByLabel("Price").fill("4.50");
    await page.getByLabel("Tax rate (%)").fill("10");
    await page.getByLabel("Cash received").fill("20");
    await page.getByRole("button", { name: "Complete sale" }).click();
    await page.getByRole("heading", { name: "Sale complete" }).waitFor();
    const invoice = await page.locator("strong").first().textContent();
    expect(invoice).toMatch(numbered);
    return invoice ?? "";
  }

  async function auditRows(invoiceNumber: string) {
    return backend.db.query<{ status: string; invoice_id: string; template_type: string; created_by: string; printer_id: string | null }>(
      `select h.status, h.invoice_id::text as invoice_id, h.template_type, h.created_by::text as created_by, h.printer_id::text as printer_id
         from public.print_job_history h join public.invoices i on i.id = h.invoice_id
        where i.invoice_number = $1 and h.business_id = $2`,
      [invoiceNumber, backend.business.id],
    );
  }

  async function waitForAudit(invoiceNumber: string) {
    for (let i = 0; i < 100; i++) {
      const rows = await auditRows(invoiceNumber);
      if (rows.length > 0) return rows;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return [];
  }

  it("prints the receipt silently through the host with the drawer pulse after the cut, and audits it", async () => {
    const page = await openTill(false);
    const invoice = await ringUpCashSale(page, "Flat white");
    await page.getByText("Receipt sent to Counter.").waitFor();

    const calls = (await page.evaluate(() => (window as unknown as { __hostCalls: HostCall[] }).__hostCalls)) as HostCall[];
    const prints = calls.filter((call) => call.command === "print_receipt");
    expect(prints).toHaveLength(1);
    // The pulse travels in the receipt's job: no separate drawer command.
    expect(calls.some((call) => call.command === "open_cash_drawer")).toBe(false);
    const args = prints[0]?.args ?? {};
    expect(args.printer).toBe("Counter");
    const bytes = decodeBase64(String(args.dataBase64));
    expect(endsWith(bytes, [...ESC_POS.FEED_AND_PARTIAL_CUT, ...DRAWER_KICK])).toBe(true);
    const expected = await expectedReceipt(backend, invoice, { item: "Flat white", quantity: 2, price: 4.5, taxRate: 10, cashReceived: 20 }, RECEIPT);
    expect(bytes).toEqual([...expected]);
    expect(await page.evaluate(() => (window as unknown as { __browserPrints: number }).__browserPrints)).toBe(0);

    const [saved] = await backend.db.query<{ store_id: string; customer_name: string }>(
      "select store_id::text as store_id, customer_name from public.invoices where invoice_number = $1 and business_id = $2",
      [invoice, backend.business.id],
    );
    expect(saved).toEqual({ store_id: backend.business.storeId, customer_name: "Walk-in Customer" });

    const rows = await waitForAudit(invoice);
    expect(rows).toEqual([
      { status: "success", invoice_id: expect.any(String), template_type: "thermal_80", created_by: backend.owner.id, printer_id: null },
    ]);

    // A reprint never opens the drawer again. (The register's status bar asks the host for
    // its printers too, so only the prints are counted.)
    await page.getByRole("button", { name: "Print receipt" }).click();
    const printCalls = async () =>
      ((await page.evaluate(() => (window as unknown as { __hostCalls: HostCall[] }).__hostCalls)) as HostCall[]).filter((call) => call.command === "print_receipt");
    await expect.poll(async () => (await printCalls()).length).toBe(2);
    const again = (await printCalls())[1] as HostCall;
    const reprinted = decodeBase64(String(again.args?.dataBase64));
    expect(reprinted).toEqual(bytes.slice(0, bytes.length - DRAWER_KICK.length));
    await page.context().close();
  });

  it("falls back to the browser's print dialog when the host refuses the job, and audits the failure", async () => {
    const page = await openTill(true);
    const invoice = await ringUpCashSale(page, "Scone");
    await page.getByText("Receipt printer not reached").waitFor();
    expect(await page.evaluate(() => (window as unknown as { __browserPrints: number }).__browserPrints)).toBe(1);
    const calls = (await page.evaluate(() => (window as unknown as { __hostCalls: HostCall[] }).__hostCalls)) as HostCall[];
    expect(calls.filter((call) => call.command === "print_receipt")).toHaveLength(1);

    const rows = await waitForAudit(invoice);
    expect(rows.map((row) => row.status)).toEqual(["failed"]);
    await page.context().close();
  });

  it("keeps a sale on the device when the sale cannot reach the backend, prints it, and sends it when the connection returns", async () => {
    const page = await openTill(false);
    const salePath = `${backend.url}/rest/v1/rpc/create_pos_sale`;
    await page.route(salePath, (route) => route.abort("connectionrefused"));
    const invoice = await ringUpCashSale(page, "Croissant", /^OFFLINE-\d+$/);
    await page.getByText("Saved on this device", { exact: false }).waitFor();
    await page.getByText("Receipt sent to Counter.").waitFor();
    await page.getByText("Change due:", { exact: false }).waitFor();
    expect(await page.getByLabel("Receipt").textContent()).toContain(FOOTER);

    const kept = (businessId: string) => {
      const sales: Array<{ id: string; args: Record<string, unknown> }> = [];
      for (let index = 0; index < localStorage.length; index++) {
        const key = localStorage.key(index) ?? "";
        if (key.startsWith("korvane_offline_sale:") && key.endsWith("::" + businessId)) sales.push(JSON.parse(localStorage.getItem(key) ?? "{}"));
      }
      return sales;
    };
    const queued = await page.evaluate(kept, backend.business.id);
    expect(queued).toHaveLength(1);
    expect(queued[0]?.id).toMatch(/^offline_/);
    expect(queued[0]?.args).toMatchObject({ p_business_id: backend.business.id, p_total_amount: 9.9 });
    const croissants = async () => {
      const [count] = await backend.db.query<{ n: number }>(
        "select count(*)::int as n from public.invoices where business_id = $1 and exists (select 1 from public.invoice_items i where i.invoice_id = invoices.id and i.name = 'Croissant')",
        [backend.business.id],
      );
      return count?.n;
    };
    expect(await croissants()).toBe(0);

    const calls = (await page.evaluate(() => (window as unknown as { __hostCalls: HostCall[] }).__hostCalls)) as HostCall[];
    const printed = Buffer.from(decodeBase64(String(calls.find((call) => call.command === "print_receipt")?.args?.dataBase64))).toString("latin1");
    expect(printed).toContain("Inv: " + invoice);

    await page.getByRole("button", { name: "New sale" }).click();
    await page.getByText("1 sale kept on this device waits to be sent.").waitFor();
    // The connection returns: the kept sale is sent with the key it was first tried with.
    await page.unroute(salePath);
    await page.evaluate(() => window.dispatchEvent(new Event("online")));
    await expect.poll(croissants, { timeout: 10_000 }).toBe(1);
    await expect.poll(() => page.evaluate(kept, backend.business.id), { timeout: 10_000 }).toEqual([]);
    const [sent] = await backend.db.query<{ idempotency_key: string }>(
      "select idempotency_key from public.invoices where business_id = $1 and idempotency_key = $2",
      [backend.business.id, String(queued[0]?.args.p_idempotency_key)],
    );
    expect(sent).toBeDefined();
    await page.getByText("1 sale kept on this device waits to be sent.").waitFor({ state: "detached" });
    await page.context().close();
  });

  it("in browser print mode prints the whole receipt, and does not call a receipt printed that the dialog may have cancelled", async () => {
    await backend.db.query("update public.businesses set settings = $1 where id = $2", [
      JSON.stringify({ hardware: { ...COUNTER_HARDWARE, print_mode: "browser", auto_print: false } }),
      backend.business.id,
    ]);
    try {
      const page = await openTill(false);
      const invoice = await ringUpCashSale(page, "Bagel");
      await page.getByRole("button", { name: "Print receipt" }).click();
      await page.getByText("Receipt sent to the browser's print dialog.", { exact: false }).waitFor();
      expect(await page.evaluate(() => (window as unknown as { __browserPrints: number }).__browserPrints)).toBe(1);
      expect(await page.getByText("Receipt sent to Counter.").count()).toBe(0);
      const calls = (await page.evaluate(() => (window as unknown as { __hostCalls: HostCall[] }).__hostCalls)) as HostCall[];
      expect(calls.some((call) => call.command === "print_receipt")).toBe(false);

      // What the print dialog gets: the receipt, whole, and nothing else of the screen.
      await page.emulateMedia({ media: "print" });
      const receipt = page.getByRole("region", { name: "Receipt" });
      expect(await receipt.isVisible()).toBe(true);
      const printed = await receipt.innerText();
      for (const part of ["Corner Shop", "1 High Street", "Tel: 555-0100", "Inv: " + invoice, "Staff: Ada Owner", "Bagel", "Subtotal:", "Tax:", "$0.90", "TOTAL:", "$9.90", "Payment", "Cash", FOOTER, "Powered by Korvane"]) {
        expect(printed).toContain(part);
      }
      expect(printed).toMatch(/\d{2}\/\d{2}\/\d{2} \d{2}:\d{2}/);
      expect(await page.getByRole("heading", { name: "Sale complete" }).isVisible()).toBe(false);
      expect(await page.getByRole("button", { name: "New sale" }).isVisible()).toBe(false);
      await page.context().close();
    } finally {
      await backend.db.query("update public.businesses set settings = $1 where id = $2", [JSON.stringify({ hardware: COUNTER_HARDWARE }), backend.business.id]);
    }
  });
});
