// A cashier's sale inside the real desktop host under Xvfb: the page signs in against the
// local backend, opens a shift on Register 1, completes a cash sale, and the receipt
// travels through the host's print_receipt command and a CUPS raw queue to the test
// printer listener, byte for byte the receipt the page built, with the drawer pulse after
// the cut. Then an override saved for Register 1 in the settings (58 mm, no drawer) takes
// over the next sale on that register.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { DRAWER_KICK, ESC_POS } from "../../web/features/escpos/escpos";
import { DEFAULT_BACKEND_ANON_KEY, DEFAULT_BACKEND_URL } from "../../web/shared/data/backend-client";
import { HostSession, hostBinary } from "./host-harness";
import { requireFreePort, startE2eBackend, type E2eBackend } from "./support/e2e-backend";
import { expectedReceipt } from "./support/expected-receipt";

const SANDBOX = resolve(import.meta.dirname, "../../native/printers/tests/cups-sandbox.sh");
// The host's pages come from its internal origin; the backend must let them in.
const HOST_ORIGINS = ["korvane://localhost", "http://korvane.localhost"];
const BACKEND_PORT = Number(new URL(DEFAULT_BACKEND_URL).port);
const QUEUE = "Receipt";
const FOOTER = "Thank you for shopping";
const HARDWARE = {
  print_mode: "device_server",
  printer_name: QUEUE,
  paper_width: 80,
  cash_drawer: true,
  auto_print: true,
  card_mode: "integrated",
  card_machine_label: "",
};

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

// Checked before anything starts, so a taken port fails this file with a plain reason
// instead of a set-up error that leaves the test counted as skipped.
if (existsSync(hostBinary)) await requireFreePort(BACKEND_PORT);

// Built by `make build`; without the host there is nothing to drive.
describe.skipIf(!existsSync(hostBinary))("a cash sale inside the desktop host", () => {
  let backend: E2eBackend | undefined;
  let host: HostSession | undefined;
  let sandboxDir = "";
  let received = "";

  beforeAll(async () => {
    sandboxDir = mkdtempSync(join(tmpdir(), "korvane-cups-"));
    const started = execFileSync("bash", [SANDBOX, "start", sandboxDir, "--owner-pid", String(process.pid), QUEUE], {
      encoding: "utf8",
    });
    const facts = Object.fromEntries(started.trim().split("\n").map((line) => line.split("=", 2) as [string, string]));
    received = join(facts.CUPS_SANDBOX_RECEIVED ?? "", QUEUE);

    // The page compiled into the host talks to the backend at its default address and key.
    backend = await startE2eBackend({
      origins: HOST_ORIGINS,
      settings: { hardware: HARDWARE },
      port: BACKEND_PORT,
      anonKey: DEFAULT_BACKEND_ANON_KEY,
    });
    await backend.db.query(
      `insert into public.app_invoice_templates (business_id, template_name, template_type, template_config, layout_config, is_default)
       values ($1, 'Till', 'thermal_receipt', $2::jsonb, '{}'::jsonb, true)`,
      [backend.business.id, JSON.stringify({ footer_content: FOOTER })],
    );

    host = await HostSession.start({ env: { CUPS_SERVER: facts.CUPS_SERVER ?? "" } });
  });

  afterAll(async () => {
    await host?.stop().catch(() => undefined);
    await backend?.stop().catch(() => undefined);
    if (sandboxDir) {
      try {
        execFileSync("bash", [SANDBOX, "stop", sandboxDir]);
      } finally {
        rmSync(sandboxDir, { recursive: true, force: true });
      }
    }
  });


  const type = (label: string, text: string) => host!.type(label, text);
  const click = (xpath: string) => host!.click(xpath);
  const press = (name: string) => click(`//button[normalize-space(.)='${name}']`);
  const pageShows = (text: string) => host!.pageShows(text);

  // The *count*th job the test printer received (jobs are numbered files).
  async function receivedJob(count = 1): Promise<Buffer> {
    for (let i = 0; i < 300; i++) {
      const files = existsSync(received) ? readdirSync(received).filter((name) => name.endsWith(".bin")).sort() : [];
      if (files.length >= count) {
        expect(files).toHaveLength(count);
        return readFileSync(join(received, files[count - 1] as string));
      }
      await sleep(100);
    }
    throw new Error(`the test printer received ${count - 1} job(s), not ${count}`);
  }

  /** Opens a new shift on *register*, or with "Continue shift" goes on with the one open on it. */
  async function openShift(register: string, action: "Open shift" | "Continue shift" = "Open shift") {
    await pageShows("Open the register");
    await click(`//label[normalize-space(.)='${register}']/input`);
    if (action === "Continue shift") await pageShows("Shift open since");
    await press(action);
    await pageShows("Complete sale");
  }

  it("prints the page's receipt through the host and the CUPS raw queue, byte for byte", async () => {
    const owner = backend!.owner;
    await pageShows("Sign in to Korvane POS");
    await type("E-mail", owner.email);
    await type("Password", owner.password);
    await press("Sign in");
    await openShift("Register 1");
    const terminal = await host!.execute<string | null>(`return localStorage.getItem("korvane_pos_terminal::${backend!.business.id}");`);
    expect(terminal).toBe(backend!.registers["Register 1"]);

    await type("Item name", "Flat white");
    await type("Quantity", "2");
    await type("Price", "4.50");
    await type("Tax rate (%)", "10");
    await type("Cash received", "20");
    await press("Complete sale");
    await pageShows("Receipt sent to Receipt.");

    const job = await receivedJob();

    const [invoice] = await backend!.db.query<{ id: string; invoice_number: string }>(
      "select id::text as id, invoice_number from public.invoices where business_id = $1",
      [backend!.business.id],
    );
    const expected = await expectedReceipt(backend!, invoice!.invoice_number, { item: "Flat white", quantity: 2, price: 4.5, taxRate: 10, cashReceived: 20 }, {
      business: { name: "Corner Shop", address: "1 High Street", phone: "555-0100", email: null },
      staffName: "Ada Owner",
      footer: FOOTER,
      paperWidth: 80,
      openDrawer: true,
      register: "Register 1",
    });
    expect([...job.subarray(job.length - 9)]).toEqual([...ESC_POS.FEED_AND_PARTIAL_CUT, ...DRAWER_KICK]);
    expect([...job]).toEqual([...expected]);

    // The audit row is written after the print answered, without being waited for.
    await expect
      .poll(() =>
        backend!.db.query<{ status: string }>(
          "select status from public.print_job_history where business_id = $1 and invoice_id = $2",
          [backend!.business.id, invoice!.id],
        ),
      )
      .toEqual([{ status: "success" }]);
  });

  it("prints on 58 mm paper without the drawer pulse once Register 1 overrides the business settings", async () => {
    // The override, saved in the settings hub as an owner would.
    await click("//nav[@aria-label='Screens']//a[normalize-space(.)='Settings']");
    await pageShows("Devices");
    await click("//button[@role='tab' and normalize-space(.)='Registers']");
    await click("//button[@aria-label='Hardware / devices: Register 1']");
    await click("//section[@aria-label='Hardware for Register 1']//label[contains(., 'Override hardware')]/input");
    await click(`//section[@aria-label='Hardware for Register 1']//option[normalize-space(.)='${QUEUE} · silent']`);
    await click("//section[@aria-label='Hardware for Register 1']//option[normalize-space(.)='58 mm (compact)']");
    await click("//section[@aria-label='Hardware for Register 1']//label[contains(., 'Print receipt automatically')]/input");
    await press("Save");
    await pageShows("Hardware override saved for Register 1.");
    const [stored] = await backend!.db.query<{ device_config: Record<string, unknown> }>(
      "select device_config from public.pos_terminals where id = $1",
      [backend!.registers["Register 1"]],
    );
    expect(stored?.device_config).toEqual({ print_mode: "device_server", printer_name: QUEUE, paper_width: 58, cash_drawer: false, auto_print: true });

    // Back at the register: this device is Register 1 again, on its open shift.
    await click("//nav[@aria-label='Screens']//a[normalize-space(.)='Register']");
    await press("New sale").catch(() => undefined);
    await press("Change register");
    await openShift("Register 1", "Continue shift");
    await type("Item name", "Scone");
    await type("Quantity", "1");
    await type("Price", "3");
    await type("Tax rate (%)", "0");
    await type("Cash received", "5");
    await press("Complete sale");
    await pageShows("Receipt sent to Receipt.");

    const job = await receivedJob(2);
    const [invoice] = await backend!.db.query<{ invoice_number: string }>(
      "select invoice_number from public.invoices where business_id = $1 order by invoice_number desc limit 1",
      [backend!.business.id],
    );
    const expected = await expectedReceipt(backend!, invoice!.invoice_number, { item: "Scone", quantity: 1, price: 3, taxRate: 0, cashReceived: 5 }, {
      business: { name: "Corner Shop", address: "1 High Street", phone: "555-0100", email: null },
      staffName: "Ada Owner",
      footer: FOOTER,
      paperWidth: 58,
      openDrawer: false,
      register: "Register 1",
    });
    expect([...job.subarray(job.length - ESC_POS.FEED_AND_PARTIAL_CUT.length)]).toEqual([...ESC_POS.FEED_AND_PARTIAL_CUT]);
    expect([...job]).toEqual([...expected]);
  });
});
