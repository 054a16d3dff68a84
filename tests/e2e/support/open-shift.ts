// The register's opening screen in Chromium: this device becomes *register* and a shift
// opens on it (or the shift already open on it goes on), which leaves the register ready
// to sell.
import type { Page } from "playwright-core";

export async function openShift(page: Page, register = "Register 1"): Promise<void> {
  await page.getByRole("heading", { name: "Open the register" }).waitFor();
  await page.getByLabel(register, { exact: true }).check();
  await page.getByRole("button", { name: /^(Open|Continue) shift$/ }).click();
  await page.getByRole("button", { name: "Complete sale" }).waitFor();
}
