// @vitest-environment jsdom
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { HardwareConfig } from "@/features/till/hardware-config";
import type { DeviceActionResult, ReceiptPrintRequest, ReceiptPrintResult } from "@/features/till/print-manager";
import { AuthProvider } from "@/shared/session/auth-context";
import { useAuth } from "@/shared/session/use-auth";
import type { ThermalTemplate } from "@/shared/templates/thermal-templates";
import { createFakeAuthClient } from "@/shared/testing/fake-auth-client";
import { Toaster } from "@/shared/ui/toaster";
import { BROWSER_PRINT_STATUS, SaleCompleteScreen, TEMPLATE_READ_LIMIT_MS, type ReceiptPrinterPort } from "./sale-complete-screen";
import { toSaleLine, type TenderMethod } from "./sale-math";
import type { SaleRecord } from "./sale-record";

const baseConfig: HardwareConfig = {
  print_mode: "device_server",
  printer_name: "Counter",
  paper_width: 80,
  cash_drawer: true,
  auto_print: true,
  card_mode: "integrated",
  card_machine_label: "",
};

function fakePrinter(overrides: Partial<HardwareConfig>, answers: { print?: ReceiptPrintResult; drawer?: DeviceActionResult } = {}) {
  return {
    loading: false,
    config: { ...baseConfig, ...overrides },
    register: "Register 1",
    printReceipt: vi.fn(async (_request: ReceiptPrintRequest) => answers.print ?? ({ ok: true, driver: "native" } as ReceiptPrintResult)),
    openCashDrawer: vi.fn(async () => answers.drawer ?? ({ ok: true } as DeviceActionResult)),
  } satisfies ReceiptPrinterPort;
}

function record(method: TenderMethod, extra: Partial<SaleRecord> = {}): SaleRecord {
  return {
    id: "inv-1",
    invoice_number: "INV-000042",
    total_amount: 11,
    customer: { id: null, name: "Walk-in Customer", phone: null },
    items: [toSaleLine({ name: "Coffee", quantity: 2, price: 5, taxRate: 10 })],
    payment_method_used: method,
    ...extra,
  };
}

const defaultTemplate = {
  id: "t2",
  is_default: true,
  template_type: "thermal_58",
  layout_config: { show_sku: true },
  header_content: "Thanks",
  footer_content: "See you soon",
} as unknown as ThermalTemplate;

// The register shows the screen only to a signed-in user whose business is known.
function WhenSignedIn({ children }: { children: ReactNode }) {
  return useAuth().business ? <>{children}</> : null;
}

interface TemplateSource {
  /** The read's answer (or the promise of it); absent: the backend never answers. */
  templates?: ThermalTemplate[] | Promise<ThermalTemplate[]>;
  lastKnown?: ThermalTemplate[] | null;
  /** How long the screen waits for the read. */
  limitMs?: number;
}

function screenFor(printer: ReceiptPrinterPort, sale: SaleRecord, method: TenderMethod, source: TemplateSource) {
  const { templates, lastKnown = null, limitMs } = source;
  return (
    <SaleCompleteScreen
      record={sale}
      method={method}
      printer={printer}
      onNewSale={() => undefined}
      loadTemplates={() => (templates ? Promise.resolve(templates) : new Promise(() => undefined))}
      lastKnownTemplates={() => lastKnown}
      browserPrint={() => undefined}
      {...(limitMs === undefined ? {} : { templateReadLimitMs: limitMs })}
    />
  );
}

async function show(
  printer: ReceiptPrinterPort,
  sale: SaleRecord,
  method: TenderMethod,
  templates: ThermalTemplate[] | TemplateSource = [defaultTemplate],
  { ready = true }: { ready?: boolean } = {},
) {
  const source = Array.isArray(templates) ? { templates } : templates;
  const { client } = createFakeAuthClient(
    {
      email: "o@shop.test",
      password: "x",
      profile: { id: "u1", business_id: "b1", full_name: "Ada Owner", role: "owner" },
      business: { id: "b1", name: "Corner Shop", currency: "USD", address: "1 High St" },
    },
    { signedIn: true },
  );
  const wrap = (inner: ReactNode) => (
    <AuthProvider client={client}>
      <Toaster />
      <WhenSignedIn>{inner}</WhenSignedIn>
    </AuthProvider>
  );
  const view = render(wrap(screenFor(printer, sale, method, source)));
  // On fake timers the page's work runs only as the test lets time pass (and the testing
  // library's waits would wait for a timer that never runs).
  if (vi.isFakeTimers()) await pass();
  else await screen.findByRole("heading", { name: "Sale complete" });
  screen.getByRole("heading", { name: "Sale complete" });
  if (ready) {
    await waitFor(() => expect(screen.getByRole("button", { name: "Print receipt" }).hasAttribute("disabled")).toBe(false));
  }
  return { ...view, rerenderWith: (next: ReceiptPrinterPort) => view.rerender(wrap(screenFor(next, sale, method, source))) };
}

/** Lets the screen's promises and (fake) timers run `ms` further. */
const pass = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

async function reprint() {
  await act(async () => screen.getByRole("button", { name: "Print receipt" }).click());
}

describe("SaleCompleteScreen", () => {
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("prints once by itself with the default template, its flags, the business and the audit; a reprint keeps the drawer shut", async () => {
    const printer = fakePrinter({ auto_print: true });
    await show(printer, record("cash", { change: 9 }), "cash", [{ id: "t1" } as unknown as ThermalTemplate, defaultTemplate]);
    await waitFor(() => expect(printer.printReceipt).toHaveBeenCalledTimes(1));
    const [first] = printer.printReceipt.mock.calls[0] ?? [];
    expect(first).toMatchObject({
      template: { id: "t2" },
      fieldVisibility: { show_sku: true },
      register: "Register 1",
      config: { print_mode: "device_server" },
      audit: { businessId: "b1", invoiceId: "inv-1", userId: "u1" },
      data: {
        invoice_number: "INV-000042",
        business: { name: "Corner Shop" },
        staff: { full_name: "Ada Owner" },
        payments: [{ payment_mode: "cash", amount: 11 }],
      },
    });
    expect(first).not.toHaveProperty("openDrawer");
    expect(first?.formatMoney?.(1234.5)).toBe("$1,234.50");
    expect(printer.openCashDrawer).not.toHaveBeenCalled();
    expect(screen.getByText("Change due:")).toBeTruthy();

    await reprint();
    expect(printer.printReceipt).toHaveBeenCalledTimes(2);
    expect(printer.printReceipt.mock.calls[1]?.[0].openDrawer).toBe(false);
  });

  it.each([
    ["cash sale, device mode", { auto_print: false }, "cash", 1],
    ["card sale", { auto_print: false }, "card", 0],
    ["browser mode", { auto_print: false, print_mode: "browser" }, "cash", 0],
    ["drawer not set up", { auto_print: false, cash_drawer: false }, "cash", 0],
  ] as const)("without auto print: %s: drawer pulses %s, no print", async (_name, config, method, pulses) => {
    const printer = fakePrinter(config);
    await show(printer, record(method), method);
    await waitFor(() => expect(printer.openCashDrawer).toHaveBeenCalledTimes(pulses));
    expect(printer.printReceipt).not.toHaveBeenCalled();

    await reprint();
    const request = printer.printReceipt.mock.calls[0]?.[0];
    // After the screen's own pulse the first print must not open the drawer again.
    if (pulses > 0) expect(request?.openDrawer).toBe(false);
    else expect(request).not.toHaveProperty("openDrawer");
  });

  // The tests below that say "never" or "not before" run on fake timers: every timer the
  // screen sets runs out within the test, so a late print would show, on a machine of any speed.

  it("waits for the hardware settings before the automatic print", async () => {
    vi.useFakeTimers();
    const printer = { ...fakePrinter({ auto_print: true }), loading: true };
    const view = await show(printer, record("cash"), "cash", [defaultTemplate], { ready: false });
    await pass(TEMPLATE_READ_LIMIT_MS);
    expect(printer.printReceipt).not.toHaveBeenCalled();
    view.rerenderWith({ ...printer, loading: false });
    await pass();
    expect(printer.printReceipt).toHaveBeenCalledTimes(1);
  });

  it("prints at once with the last known template while the backend keeps the read waiting, and once only over re-renders", async () => {
    vi.useFakeTimers();
    const printer = fakePrinter({ auto_print: true });
    const view = await show(printer, record("cash", { id: "offline_k1", invoice_number: "OFFLINE-1", offline: true }), "cash", {
      lastKnown: [defaultTemplate],
    }, { ready: false });
    await pass();
    expect(printer.printReceipt).toHaveBeenCalledTimes(1);
    expect(printer.printReceipt.mock.calls[0]?.[0]).toMatchObject({ template: { id: "t2", footer_content: "See you soon" } });
    // The register hands the screen a fresh printer object on every render.
    view.rerenderWith({ ...printer });
    view.rerenderWith({ ...printer, config: { ...printer.config } });
    await pass(TEMPLATE_READ_LIMIT_MS);
    expect(printer.printReceipt).toHaveBeenCalledTimes(1);
  });

  it("does not print a kept sale again when the backend's templates arrive after it printed from the remembered ones", async () => {
    vi.useFakeTimers();
    const printer = fakePrinter({ auto_print: true });
    let answer: (templates: ThermalTemplate[]) => void = () => undefined;
    const templates = new Promise<ThermalTemplate[]>((resolve) => (answer = resolve));
    await show(printer, record("cash", { id: "offline_k1", invoice_number: "OFFLINE-1", offline: true }), "cash", {
      templates,
      lastKnown: [defaultTemplate],
    }, { ready: false });
    await pass();
    expect(printer.printReceipt).toHaveBeenCalledTimes(1);
    answer([{ ...defaultTemplate, id: "t3", footer_content: "Updated footer" }]);
    await pass(TEMPLATE_READ_LIMIT_MS);
    // The answer reaches the preview (and any reprint), not the printer.
    expect(screen.getByRole("region", { name: "Receipt" }).textContent).toContain("Updated footer");
    expect(printer.printReceipt).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a kept sale on a device that remembers no templates", { offline: true }, null, { template_type: "thermal_80", qr_mode: "auto", logo_url: null, layout_config: {} }],
    ["a saved sale on a device that remembers templates", {}, [defaultTemplate], { id: "t2", footer_content: "See you soon" }],
  ] as const)("prints %s when the template read never ends", async (_name, extra, lastKnown, template) => {
    vi.useFakeTimers();
    const printer = fakePrinter({ auto_print: true });
    const sale = record("card", { id: "offline_k1", invoice_number: "OFFLINE-1", ...extra });
    await show(printer, sale, "card", { lastKnown: lastKnown && [...lastKnown] }, { ready: false });
    // Not before the read has had its time, then at once.
    await pass(TEMPLATE_READ_LIMIT_MS - 1);
    expect(printer.printReceipt).not.toHaveBeenCalled();
    await pass(1);
    expect(printer.printReceipt).toHaveBeenCalledTimes(1);
    expect(printer.printReceipt.mock.calls[0]?.[0]).toMatchObject({ template });
    expect(screen.getByRole("button", { name: "Print receipt" }).hasAttribute("disabled")).toBe(false);
  });

  it.each([
    ["Counter", "Receipt sent to Counter."],
    ["", "Receipt sent to the default printer."],
  ])("says the receipt went to printer %j, not that it was printed", async (printerName, text) => {
    const printer = fakePrinter({ auto_print: true, printer_name: printerName });
    await show(printer, record("card"), "card");
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.queryByText("Receipt printed.")).toBeNull();
  });

  it("falls back to the built-in template and names no invoice for a sale kept offline", async () => {
    const printer = fakePrinter({ auto_print: true });
    await show(printer, record("card", { id: "offline_k1", invoice_number: "OFFLINE-1", offline: true }), "card", []);
    await waitFor(() => expect(printer.printReceipt).toHaveBeenCalledTimes(1));
    expect(printer.printReceipt.mock.calls[0]?.[0]).toMatchObject({
      template: { template_type: "thermal_80", qr_mode: "auto" },
      fieldVisibility: {},
      audit: { invoiceId: null },
    });
    expect(screen.getByText(/Saved on this device/)).toBeTruthy();
  });

  it("tells the cashier when the receipt went to the browser instead of the printer", async () => {
    const printer = fakePrinter({ auto_print: true }, { print: { ok: true, driver: "browser", fallback: true, error: "device print failed" } });
    await show(printer, record("card"), "card");
    expect(await screen.findByText("Receipt printer not reached")).toBeTruthy();
  });

  it("shows the whole receipt for the print dialog: business block, date, lines, totals, tenders, header and footer", async () => {
    const printer = fakePrinter({ auto_print: false, print_mode: "browser" }, { print: { ok: true, driver: "browser", fallback: false } });
    const sale = record("split", {
      created_at: "2026-03-05T10:15:00Z",
      payments: [
        { payment_mode: "cash", amount: 5 },
        { payment_mode: "card", amount: 6 },
      ],
      items: [
        { ...toSaleLine({ name: "Coffee", quantity: 2, price: 5, taxRate: 10 }), sku: "COF-1" },
        toSaleLine({ name: "Tip", quantity: 1, price: 0, taxRate: 0 }),
      ],
    });
    await show(printer, sale, "split");
    const receipt = screen.getByRole("region", { name: "Receipt" });
    const all = receipt.textContent ?? "";
    for (const part of [
      "Corner Shop",
      "1 High St",
      "Inv: INV-000042",
      "Staff: Ada Owner",
      "Reg: Register 1",
      "Cust: Walk-in Customer",
      "Coffee(COF-1) @$5.00",
      "Subtotal:$10.00",
      "Tax:$1.00",
      "TOTAL:$11.00",
      "Cash$5.00",
      "Card$6.00",
      "Thanks",
      "See you soon",
      "Powered by Korvane",
    ]) {
      expect(all).toContain(part);
    }
    expect(receipt.querySelector(".receipt-preview__pair")?.textContent).toMatch(/^Inv: INV-000042\d{2}\/\d{2}\/\d{2} \d{2}:\d{2}$/);

    await reprint();
    expect(screen.getByText(BROWSER_PRINT_STATUS)).toBeTruthy();
    expect(screen.queryByText("Receipt printed.")).toBeNull();
  });

  it("shows the change due and the template's footer for a sale kept offline, like an online one", async () => {
    const printer = fakePrinter({ auto_print: false });
    await show(printer, record("cash", { id: "offline_k1", invoice_number: "OFFLINE-1", offline: true, change: 4 }), "cash");
    expect(screen.getByText("Change due:").textContent).toBe("Change due: $4.00");
    expect(screen.getByRole("region", { name: "Receipt" }).textContent).toContain("See you soon");
  });

  it("tells the cashier when the drawer cannot be reached", async () => {
    const printer = fakePrinter({ auto_print: false }, { drawer: { ok: false, reason: "no_device" } });
    await show(printer, record("cash"), "cash");
    expect(await screen.findByText("Cash drawer unavailable")).toBeTruthy();
  });

  it("puts the cursor on New sale, so Enter starts the next sale, also once the receipt has gone to the print dialog", async () => {
    const printer = fakePrinter({ auto_print: true }, { print: { ok: true, driver: "browser", fallback: true } as ReceiptPrintResult });
    await show(printer, record("cash"), "cash");
    await screen.findByText("Receipt printer not reached");
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "New sale" }));
  });
});
