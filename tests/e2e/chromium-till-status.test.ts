// The register's status bar in Chromium: a till whose backend stops answering says so
// in the bar (dot and words), first as a device issue when a check finds the servers
// unreachable, then as offline once a sale could not reach them.
import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startChromiumTill, type ChromiumTill } from "./support/chromium-till";
import { openShift } from "./support/open-shift";
import { COUNTER_HARDWARE, fakeDesktopBridge } from "./support/fake-desktop-bridge";

describe("the register's status bar in Chromium", () => {
  let till: ChromiumTill;

  beforeAll(async () => {
    till = await startChromiumTill({ hardware: COUNTER_HARDWARE });
  });

  afterAll(async () => {
    await till?.close();
  });

  const summary = (page: Page, label: string) => page.getByRole("button", { name: `Till status: ${label}`, exact: true });

  /** The dot's tone and the colour the cashier sees. */
  const dot = (button: Locator) =>
    button.locator("[data-tone]").evaluate((element) => [element.getAttribute("data-tone"), getComputedStyle(element).backgroundColor]);

  it("turns the dot and its words from online to a device issue to offline when the backend stops", async () => {
    const context = await till.browser.newContext();
    await context.addInitScript(fakeDesktopBridge);
    const page = await till.signIn(context, "/pos");
    await openShift(page, "Register 1");

    const online = summary(page, "Online");
    await online.waitFor();
    expect(await dot(online)).toEqual(["ok", "rgb(22, 163, 74)"]);
    await online.click();
    const list = page.getByRole("region", { name: "Till status" });
    await list.getByText("Checked just now").waitFor();
    expect(await list.getByRole("listitem").allTextContents()).toEqual([
      "Internet OnlineSales sync as they happen.",
      "Receipt printer ConnectedCounter \u00b7 via Korvane Desktop",
      "Cash drawer ReadyOpens on cash sales via Counter.",
    ]);

    await till.backend.stop();
    await list.getByRole("button", { name: "Check again" }).click();
    const issues = summary(page, "2 device issues");
    await issues.waitFor();
    expect(await dot(issues)).toEqual(["warn", "rgb(217, 119, 6)"]);
    const rows = await list.getByRole("listitem").allTextContents();
    expect(rows.slice(0, 4)).toEqual([
      "Internet OnlineSales sync as they happen.",
      "Korvane servers UnreachableUsing the last known device settings. Sales still save on this device.",
      "Receipt printer ConnectedCounter \u00b7 via Korvane Desktop",
      "Cash drawer ReadyOpens on cash sales via Counter.",
    ]);
    // The reader's row carries the payment settings' read error as the backend client words it.
    expect(rows[4]).toMatch(/^Card reader Check failed./);
    expect(rows).toHaveLength(5);

    // A sale that cannot reach the backend is kept on the device, and the till is offline.
    await page.getByLabel("Item name").fill("Espresso");
    await page.getByLabel("Price").fill("3.20");
    await page.getByRole("button", { name: "Complete sale" }).click();
    await page.getByRole("heading", { name: "Sale complete" }).waitFor();
    await page.getByRole("button", { name: "New sale" }).click();
    const offline = summary(page, "Offline");
    await offline.waitFor();
    expect(await dot(offline)).toEqual(["bad", "rgb(225, 29, 72)"]);
    // The details opened before the sale are still open after it.
    await page
      .getByRole("region", { name: "Till status" })
      .getByText("Sales are saved on this device and sync when the connection returns.")
      .waitFor();
    await context.close();
  });
});
