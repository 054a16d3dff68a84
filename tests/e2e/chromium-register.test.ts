// The till in Chromium against the built page and the local backend, reached through the
// staff navigation only: an override saved for Register 1 in the settings hub takes over
// once this device opens a shift on Register 1 (58 mm, no drawer pulse), the customer
// display in a second window follows the register's cart as it is typed, the keyboard
// rings a sale up without completing it by accident, and the sale being rung up outlasts
// a visit to Settings and a reload.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { DRAWER_KICK } from "../../web/features/escpos/escpos";
import { startChromiumTill, type ChromiumTill } from "./support/chromium-till";
import type { E2eBackend } from "./support/e2e-backend";
import { expectedReceipt } from "./support/expected-receipt";
import { openShift } from "./support/open-shift";
import { COUNTER_HARDWARE, fakeDesktopBridge, type HostCall } from "./support/fake-desktop-bridge";
import type { StaticServer } from "./support/static-server";

describe("the till's screens in Chromium", () => {
  let till: ChromiumTill;
  let server: StaticServer;
  let backend: E2eBackend;
  let browser: Browser;

  beforeAll(async () => {
    // The business prints on 80 mm paper and opens its drawer; Register 1 will say otherwise.
    till = await startChromiumTill({ hardware: COUNTER_HARDWARE });
    ({ server, backend, browser } = till);
  });

  afterAll(async () => {
    await till?.close();
  });

  async function signIn(context: BrowserContext): Promise<Page> {
    const page = await till.signIn(context);
    await page.getByRole("heading", { name: "Open the register" }).waitFor();
    return page;
  }

  const nav = (page: Page, screen: string) => page.getByRole("navigation", { name: "Screens" }).getByRole("link", { name: screen, exact: true });

  it("prints on 58 mm without the drawer pulse on a register whose override says so", async () => {
    const context = await browser.newContext();
    await context.addInitScript(fakeDesktopBridge);
    const page = await signIn(context);

    await nav(page, "Settings").click();
    await page.getByRole("tab", { name: "Registers" }).click();
    await page.getByRole("button", { name: "Hardware / devices: Register 1" }).click();
    const editor = page.getByRole("region", { name: "Hardware for Register 1" });
    await editor.getByRole("switch", { name: "Override hardware for this register" }).check();
    await editor.getByRole("combobox", { name: "Printer" }).selectOption("Counter");
    await editor.getByLabel("Paper width").selectOption("58");
    await editor.getByRole("switch", { name: "Print receipt automatically" }).check();
    await editor.getByRole("button", { name: "Save" }).click();
    await page.getByText("Hardware override saved for Register 1.").waitFor();

    await nav(page, "Register").click();
    await openShift(page, "Register 1");
    expect(await page.evaluate((id) => localStorage.getItem("korvane_pos_terminal::" + id), backend.business.id)).toBe(backend.registers["Register 1"]);

    await page.getByLabel("Item name").fill("Flat white");
    await page.getByLabel("Quantity").fill("2");
    await page.getByLabel("Price").fill("4.50");
    await page.getByLabel("Tax rate (%)").fill("10");
    await page.getByLabel("Cash received").fill("20");
    await page.getByRole("button", { name: "Complete sale" }).click();
    await page.getByText("Receipt sent to Counter.").waitFor();
    const invoice = (await page.locator("strong").first().textContent()) ?? "";

    const calls = (await page.evaluate(() => (window as unknown as { __hostCalls: HostCall[] }).__hostCalls)) as HostCall[];
    const prints = calls.filter((call) => call.command === "print_receipt");
    expect(prints).toHaveLength(1);
    expect(calls.some((call) => call.command === "open_cash_drawer")).toBe(false);
    const bytes = [...Buffer.from(String(prints[0]?.args?.dataBase64), "base64")];
    const expected = await expectedReceipt(backend, invoice, { item: "Flat white", quantity: 2, price: 4.5, taxRate: 10, cashReceived: 20 }, {
      business: { name: "Corner Shop", address: "1 High Street", phone: "555-0100", email: null },
      staffName: "Ada Owner",
      footer: null,
      paperWidth: 58,
      openDrawer: false,
      register: "Register 1",
    });
    expect(bytes).toEqual([...expected]);
    expect(bytes.slice(-DRAWER_KICK.length)).not.toEqual([...DRAWER_KICK]);

    const [shift] = await backend.db.query<{ terminal_id: string; n: number }>(
      `select s.terminal_id::text as terminal_id, count(i.id)::int as n
         from public.pos_sessions s join public.invoices i on i.session_id = s.id
        where s.business_id = $1 group by s.terminal_id`,
      [backend.business.id],
    );
    expect(shift).toEqual({ terminal_id: backend.registers["Register 1"], n: 1 });
    await context.close();
  });

  it("shows the cart on the customer display within a second of typing it", async () => {
    const context = await browser.newContext();
    await context.addInitScript(fakeDesktopBridge);
    const till = await signIn(context);
    await openShift(till, "Register 2");

    // The display in a window of its own, reached through the navigation.
    const display = await context.newPage();
    await display.goto(server.origin + "/pos");
    await nav(display, "Customer display").click();
    await display.getByRole("heading", { name: "Welcome to Corner Shop" }).waitFor();
    expect(await display.getByRole("navigation").count()).toBe(0);
    expect(await display.getByRole("button", { name: "Sign out" }).count()).toBe(0);
    await display.evaluate(() => {
      const scope = window as unknown as { __seenAt: number | null };
      scope.__seenAt = null;
      new MutationObserver(() => {
        if (scope.__seenAt === null && document.body.innerText.includes("Rye loaf")) scope.__seenAt = Date.now();
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    // The display has joined the topic once the register has been told a display is there.
    await display.getByText("Connecting…").waitFor({ state: "detached" });

    await till.getByLabel("Item name").fill("Rye loaf");
    await till.getByLabel("Price").fill("4.20");
    const typedAt = await till.evaluate(() => Date.now());
    await display.getByRole("cell", { name: "Rye loaf" }).waitFor({ timeout: 5000 });
    const seenAt = await display.evaluate(() => (window as unknown as { __seenAt: number }).__seenAt);
    expect(seenAt - typedAt).toBeLessThan(1000);

    await till.getByLabel("Cash received").fill("10");
    await till.getByRole("button", { name: "Complete sale" }).click();
    await display.getByRole("heading", { name: "Thank you!" }).waitFor();
    await display.getByText("Your change: $5.80").waitFor();
    await context.close();
  });

  /** The line and field the cursor is in, as the cashier would name them. */
  const cursor = (page: Page) =>
    page.evaluate(() => {
      const field = document.activeElement;
      return `${field?.closest("fieldset")?.getAttribute("aria-label") ?? ""} ${field?.closest("label")?.firstChild?.textContent ?? ""}`.trim();
    });

  const invoices = async () =>
    (await backend.db.query<{ n: number }>("select count(*)::int as n from public.invoices where business_id = $1", [backend.business.id]))[0]?.n;

  it("goes from line to line with Enter and completes the sale only with its button or shortcut", async () => {
    const context = await browser.newContext();
    await context.addInitScript(fakeDesktopBridge);
    const page = await signIn(context);
    await openShift(page, "Register 2");
    const before = await invoices();

    await page.getByLabel("Item name").fill("Sourdough");
    await page.getByLabel("Price").fill("6.00");
    await page.getByLabel("Price").press("Enter");
    expect(await cursor(page)).toBe("Line 2 Item name");
    await page.keyboard.type("Butter");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.type("2.50");
    await page.keyboard.press("Enter");
    expect(await cursor(page)).toBe("Line 3 Item name");

    await page.getByLabel("Tip").fill("1");
    await page.getByLabel("Tip").press("Enter");
    await page.getByLabel("Cash received").fill("20");
    await page.getByLabel("Cash received").press("Enter");
    // Nothing was sold: the form is still there, and the backend has no new invoice.
    await page.waitForTimeout(500);
    expect(await page.getByRole("heading", { name: "Sale complete" }).count()).toBe(0);
    expect(await invoices()).toBe(before);

    await page.getByText("Ctrl+Enter", { exact: true }).waitFor();
    await page.getByLabel("Cash received").press("Control+Enter");
    await page.getByRole("heading", { name: "Sale complete" }).waitFor();
    expect(await invoices()).toBe((before ?? 0) + 1);
    // "New sale" has the cursor: Enter starts the next sale.
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Register" }).waitFor();
    expect(await cursor(page)).toBe("Line 1 Item name");
    expect(await page.getByLabel("Item name").inputValue()).toBe("");
    await page.getByRole("button", { name: "Add line" }).click();
    expect(await cursor(page)).toBe("Line 2 Item name");
    await context.close();
  });

  it("keeps the sale being rung up through a visit to Settings and a reload, until it is completed", async () => {
    const context = await browser.newContext();
    await context.addInitScript(fakeDesktopBridge);
    const page = await signIn(context);
    await openShift(page, "Register 1");
    expect(await cursor(page)).toBe("Line 1 Item name");
    await page.getByLabel("Item name").fill("Oat milk");
    await page.getByLabel("Quantity").fill("3");
    await page.getByLabel("Price").fill("1.80");
    await page.getByLabel("Tip").fill("0.60");

    await nav(page, "Settings").click();
    await page.getByRole("tab", { name: "Hardware" }).waitFor();
    await nav(page, "Register").click();
    const kept = async () => [
      await page.getByLabel("Item name").inputValue(),
      await page.getByLabel("Quantity").inputValue(),
      await page.getByLabel("Price").inputValue(),
      await page.getByLabel("Tip").inputValue(),
    ];
    await page.getByRole("button", { name: "Complete sale" }).waitFor();
    expect(await kept()).toEqual(["Oat milk", "3", "1.80", "0.60"]);
    // Back from Settings, the cursor is in the item name again.
    expect(await cursor(page)).toBe("Line 1 Item name");
    await page.reload();
    await page.getByRole("button", { name: "Complete sale" }).waitFor();
    expect(await kept()).toEqual(["Oat milk", "3", "1.80", "0.60"]);

    await page.getByRole("button", { name: "Complete sale" }).click();
    await page.getByRole("heading", { name: "Sale complete" }).waitFor();
    await page.reload();
    await page.getByRole("button", { name: "Complete sale" }).waitFor();
    expect(await kept()).toEqual(["", "1", "", ""]);

    // Another register is chosen while this one's shift is open: choosing it again goes on
    // with that shift, and no opening cash is asked for that would not be used.
    await page.getByRole("button", { name: "Change register" }).click();
    await page.getByLabel("Register 1", { exact: true }).check();
    await page.getByText(/^Shift open since \d{2}:\d{2}$/).waitFor();
    expect(await page.getByLabel("Opening cash").count()).toBe(0);
    await page.getByRole("button", { name: "Continue shift" }).click();
    await page.getByRole("button", { name: "Complete sale" }).waitFor();
    const shifts = await backend.db.query<{ n: number }>(
      "select count(*)::int as n from public.pos_sessions where terminal_id = $1",
      [backend.registers["Register 1"]],
    );
    expect(shifts[0]?.n).toBe(1);
    await context.close();
  });
});
