import { beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import { readEscPos } from "@/features/escpos/testing/escpos-reader";
import type { ReceiptData } from "@/features/escpos/receipt-layout";
import { DEFAULT_HARDWARE_CONFIG, type HardwareConfig } from "./hardware-config";
import { PRINT_BRIDGE_LABELS, bridgeLabel, createPrintManager, hasCashPayment, type PrintManager, type ReceiptPrintRequest } from "./print-manager";
import { FakeBackend } from "./testing/fake-backend";
import { createQzTrayBridge } from "./bridges/qz-tray-bridge";
import { base64Bytes, fakeBrowserBridge, fakeDeviceBridge, type FakeDeviceBridge } from "./testing/fake-bridges";
import { fakeAgent } from "./testing/fake-qz-tray";

const DEVICE: HardwareConfig = { ...DEFAULT_HARDWARE_CONFIG, print_mode: "device_server", printer_name: "Front", cash_drawer: true };

const CASH_SALE: ReceiptData = {
  id: "inv-1",
  invoice_number: "INV-000001",
  created_at: "2026-03-01T10:00:00Z",
  business: { name: "Shop" },
  items: [{ name: "Tea", quantity: 1, unit_price: 2, total_amount: 2 }],
  subtotal: 2,
  tax_amount: 0,
  total_amount: 2,
  payments: [{ payment_mode: " CASH ", amount: 2 }],
};

const CARD_SALE: ReceiptData = { ...CASH_SALE, payments: [{ payment_mode: "card", amount: 2 }] };

describe("print manager", () => {
  let native: FakeDeviceBridge;
  let qz: FakeDeviceBridge;
  let browser: ReturnType<typeof fakeBrowserBridge>;
  let backend: FakeBackend;
  let logError: Mock<(message: string, detail: unknown) => void>;
  let manager: PrintManager;

  function create(nativeShell: boolean): PrintManager {
    return createPrintManager({
      isNativeShell: () => nativeShell,
      nativeBridge: native,
      qzTrayBridge: qz,
      browserBridge: browser,
      backend: () => backend,
      security: { certUrl: "", signUrl: "" },
      logError,
    });
  }

  beforeEach(() => {
    native = fakeDeviceBridge("native");
    qz = fakeDeviceBridge("qz_tray");
    browser = fakeBrowserBridge();
    backend = new FakeBackend();
    logError = vi.fn<(message: string, detail: unknown) => void>();
    manager = create(true);
  });

  const audits = () => backend.rows("print_job_history");
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  const printedJob = (bridge = native) => readEscPos(base64Bytes(bridge.jobs[0]?.dataBase64 ?? ""));
  const tail = (bridge = native) => printedJob(bridge).events.slice(-2).map((event) => event.kind);
  const receipt = (extra: Partial<ReceiptPrintRequest> = {}): ReceiptPrintRequest => ({
    data: CASH_SALE,
    config: DEVICE,
    audit: { businessId: "b-1", invoiceId: "inv-1", userId: "u-1" },
    ...extra,
  });

  it("chooses its device bridge once, by the native shell test", () => {
    expect(create(true).bridgeName()).toBe("native");
    expect(create(false).bridgeName()).toBe("qz_tray");
  });

  describe("printReceipt", () => {
    it("sends browser-mode receipts to the print dialog without touching the device", async () => {
      const trigger = vi.fn();
      const result = await manager.printReceipt(receipt({ config: { ...DEVICE, print_mode: "browser" }, browserTrigger: trigger }));
      await settle();
      expect(result).toEqual({ ok: true, driver: "browser", fallback: false });
      expect(browser.print).toHaveBeenCalledWith(expect.objectContaining({ browserTrigger: trigger }));
      expect(native.calls).toEqual([]);
      expect(audits()).toEqual([]);
    });

    it.each([
      ["answers false", () => (native.available = false)],
      ["throws", () => vi.mocked(native.isAvailable).mockRejectedValueOnce(new Error("bridge broke"))],
    ])("falls back to the browser, writing no audit row, when the bridge's availability test %s", async (_name, arrange) => {
      arrange();
      const result = await manager.printReceipt(receipt());
      await settle();
      expect(result).toEqual({ ok: true, driver: "browser", fallback: true });
      expect(browser.print).toHaveBeenCalledTimes(1);
      expect(native.jobs).toEqual([]);
      expect(audits()).toEqual([]);
    });

    it("prints silently with the pulse after the cut and leaves a success row", async () => {
      const result = await manager.printReceipt(receipt({ template: { template_type: "thermal_80", footer_content: "Thanks" } }));
      await settle();
      expect(result).toEqual({ ok: true, driver: "native" });
      expect(browser.print).not.toHaveBeenCalled();
      expect(native.jobs[0]?.printerName).toBe("Front");
      expect(tail()).toEqual(["cut", "drawer"]);
      expect(printedJob().lines).toContain("Thanks");
      expect(audits()).toEqual([
        { business_id: "b-1", printer_id: null, invoice_id: "inv-1", status: "success", template_type: "thermal_80", created_by: "u-1" },
      ]);
    });

    it.each([
      ["a bare error text from the host", "printer is offline", "device print failed"],
      ["an error with a message", new Error("Access is denied."), "Access is denied."],
    ])("falls back to the browser after %s and leaves a failed row", async (_name, failure, text) => {
      native.failure = failure;
      const result = await manager.printReceipt(receipt());
      await settle();
      expect(result).toEqual({ ok: true, driver: "browser", fallback: true, error: text });
      expect(browser.print).toHaveBeenCalledTimes(1);
      expect(audits()).toEqual([expect.objectContaining({ status: "failed", template_type: "thermal_receipt" })]);
    });

    it.each([
      ["in browser mode", { ...DEVICE, print_mode: "browser" as const }, []],
      ["after a failed silent print, whose audit row is still written", DEVICE, [expect.objectContaining({ status: "failed" })]],
    ])("fails when the browser print itself throws %s", async (_name, config, rows) => {
      native.failure = new Error("Paper out");
      browser.print.mockImplementation(() => {
        throw new Error("print dialog blocked");
      });
      await expect(manager.printReceipt(receipt({ config }))).rejects.toThrow("print dialog blocked");
      await settle();
      expect(audits()).toEqual(rows);
    });

    it("treats a missing receipt as a failed silent print", async () => {
      const result = await manager.printReceipt(receipt({ data: null }));
      expect(result).toMatchObject({ driver: "browser", fallback: true, error: "buildReceiptEscPos: receipt data is required" });
      expect(native.jobs).toEqual([]);
    });

    it("prints through the agent with its own driver name outside a native shell", async () => {
      manager = create(false);
      expect(await manager.printReceipt(receipt())).toEqual({ ok: true, driver: "qz_tray" });
      expect(qz.jobs).toHaveLength(1);
    });

    it.each<[string, Partial<HardwareConfig>, ReceiptData, boolean | undefined, boolean]>([
      ["cash and no choice", {}, CASH_SALE, undefined, true],
      ["cash but told not to", {}, CASH_SALE, false, false],
      ["card and no choice", {}, CARD_SALE, undefined, false],
      ["card but told to", {}, CARD_SALE, true, true],
      ["no drawer, told to", { cash_drawer: false }, CASH_SALE, true, false],
      ["no drawer, cash", { cash_drawer: false }, CASH_SALE, undefined, false],
    ])("drawer pulse: %s", async (_name, config, data, openDrawer, pulse) => {
      const request = receipt({ config: { ...DEVICE, ...config }, data });
      if (openDrawer !== undefined) request.openDrawer = openDrawer;
      await manager.printReceipt(request);
      expect(tail()).toEqual(pulse ? ["cut", "drawer"] : [expect.anything(), "cut"]);
    });

    it.each<[string, unknown, string | undefined, number]>([
      ["a missing width and a 58 mm template", undefined, "thermal_58", 32],
      ["a missing width and an 80 mm template", undefined, "thermal_80", 48],
      ["a missing width and no template", undefined, undefined, 48],
      ["a set width over a 58 mm template", 80, "thermal_58", 48],
      ["a 58 mm width", 58, "thermal_80", 32],
    ])("paper width from %s", async (_name, width, templateType, columns) => {
      const config: Record<string, unknown> = { ...DEVICE };
      if (width === undefined) delete config.paper_width;
      else config.paper_width = width;
      await manager.printReceipt(receipt({ config, template: templateType ? { template_type: templateType } : null }));
      expect(printedJob().lines).toContain("-".repeat(columns));
    });

    it("prints no QR code on a silent receipt even for an unpaid sale", async () => {
      await manager.printReceipt(receipt({ data: { ...CASH_SALE, status: "Unpaid" }, template: { template_type: "thermal_80" } }));
      expect(printedJob().events.some((event) => event.kind === "qr")).toBe(false);
    });
  });

  describe("audit row", () => {
    it("is written only when the request names a business", async () => {
      await manager.printReceipt(receipt({ audit: { invoiceId: "inv-1" } }));
      await manager.printReceipt(receipt({ audit: null }));
      await settle();
      expect(backend.requestsOf("insert", "print_job_history")).toEqual([]);
    });

    it("takes null for a missing invoice and user", async () => {
      await manager.printReceipt(receipt({ audit: { businessId: "b-1" } }));
      await settle();
      expect(audits()).toEqual([expect.objectContaining({ invoice_id: null, created_by: null })]);
    });

    it("is not waited for, and a refusal only reaches the error log", async () => {
      const refused = { message: "new row violates row-level security policy" };
      backend.failures.set("print_job_history", refused);
      let answered = false;
      const printing = manager.printReceipt(receipt()).then((result) => {
        answered = true;
        return result;
      });
      expect(await printing).toEqual({ ok: true, driver: "native" });
      expect(answered).toBe(true);
      await settle();
      expect(logError).toHaveBeenCalledWith("Failed to log print job", refused);
    });
  });

  it("sets up the agent's security once, whatever fails", async () => {
    manager = create(false);
    vi.mocked(qz.configureSecurity).mockRejectedValueOnce(new Error("library failed to load"));
    await manager.probe();
    await manager.printReceipt(receipt());
    await manager.openCashDrawer(DEVICE);
    expect(qz.configureSecurity).toHaveBeenCalledTimes(1);
    expect(qz.configureSecurity).toHaveBeenCalledWith({ certUrl: "", signUrl: "" });
  });

  it("lets no operation reach the device before the security set-up is over", async () => {
    manager = create(false);
    let finish: () => void = () => undefined;
    vi.mocked(qz.configureSecurity).mockReturnValueOnce(new Promise<void>((resolve) => (finish = resolve)));
    const work = Promise.all([manager.probe(), manager.openCashDrawer(DEVICE), manager.printReceipt(receipt())]);
    await settle();
    expect(qz.calls).toEqual([]);
    finish();
    await work;
    expect(qz.calls.filter((call) => call === "isAvailable")).toHaveLength(3);
  });

  describe("probe", () => {
    it("tests afresh and lists the printers with the default", async () => {
      native.printers = ["Kitchen", "Front"];
      native.defaultPrinter = "Kitchen";
      expect(await manager.probe()).toEqual({ available: true, printers: ["Kitchen", "Front"], defaultPrinter: "Kitchen" });
      expect(native.calls.indexOf("invalidate")).toBeLessThan(native.calls.indexOf("isAvailable"));
    });

    it("answers not available without listing", async () => {
      native.available = false;
      native.printers = ["Front"];
      expect(await manager.probe()).toEqual({ available: false, printers: [], defaultPrinter: null });
      expect(native.listPrinters).not.toHaveBeenCalled();
    });
  });

  describe("device actions", () => {
    it("sends the drawer pulse alone whatever the print mode says", async () => {
      expect(await manager.openCashDrawer({ ...DEVICE, print_mode: "browser", cash_drawer: false })).toEqual({ ok: true });
      expect(native.jobs).toEqual([{ op: "openCashDrawer", printerName: "Front", dataBase64: "G3AAGfo=" }]);
    });

    it("prints a test page that never opens the drawer", async () => {
      expect(await manager.printTestPage({ ...DEVICE, paper_width: 58 }, { businessName: "Shop", agent: "Korvane Desktop" })).toEqual({
        ok: true,
      });
      const page = printedJob();
      expect(page.lines).toContain("PRINTER TEST");
      expect(page.lines).toContain("-".repeat(32));
      expect(page.events.at(-1)?.kind).toBe("cut");
    });

    it.each([
      ["test page", (m: PrintManager) => m.printTestPage(DEVICE), "print failed"],
      ["drawer", (m: PrintManager) => m.openCashDrawer(DEVICE), "drawer failed"],
    ])("%s: answers no_device, the failure's message, or the fixed text", async (_name, act, fixed) => {
      native.available = false;
      expect(await act(manager)).toEqual({ ok: false, reason: "no_device" });
      native.available = true;
      native.failure = new Error("Paper out");
      expect(await act(manager)).toEqual({ ok: false, reason: "Paper out" });
      native.failure = "bare text from the host";
      expect(await act(manager)).toEqual({ ok: false, reason: fixed });
    });
  });
});

describe("print manager in a plain browser with the QZ Tray bridge", () => {
  it("keeps a failed agent test for 15 000 ms for receipts, while a probe tests afresh", async () => {
    const agent = fakeAgent();
    agent.agentUp = false;
    let clock = 0;
    const browser = fakeBrowserBridge();
    const backend = new FakeBackend();
    const manager = createPrintManager({
      isNativeShell: () => false,
      nativeBridge: fakeDeviceBridge("native"),
      qzTrayBridge: createQzTrayBridge({ loadClient: async () => agent.client, now: () => clock, fetch: vi.fn() }),
      browserBridge: browser,
      backend: () => backend,
      security: {},
      logError: vi.fn(),
    });
    const request: ReceiptPrintRequest = { data: CASH_SALE, config: DEVICE, audit: { businessId: "b-1" } };

    expect(await manager.printReceipt(request)).toEqual({ ok: true, driver: "browser", fallback: true });
    agent.agentUp = true;
    clock = 14_000;
    expect(await manager.printReceipt(request)).toEqual({ ok: true, driver: "browser", fallback: true });
    expect(agent.client.websocket.connect).toHaveBeenCalledTimes(1);
    expect(browser.print).toHaveBeenCalledTimes(2);

    expect(await manager.probe()).toEqual({ available: true, printers: ["Front", "Back"], defaultPrinter: "Front" });
    expect(await manager.printReceipt(request)).toEqual({ ok: true, driver: "qz_tray" });
    expect(agent.client.print).toHaveBeenCalledTimes(1);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(backend.rows("print_job_history")).toEqual([expect.objectContaining({ status: "success" })]);
  });

  it("waits for a connection attempt under way: a second probe and a receipt see it fail", async () => {
    const agent = fakeAgent();
    agent.agentUp = false;
    let fail: () => void = () => undefined;
    agent.gate = new Promise((resolve) => (fail = resolve));
    const browser = fakeBrowserBridge();
    const backend = new FakeBackend();
    const manager = createPrintManager({
      isNativeShell: () => false,
      nativeBridge: fakeDeviceBridge("native"),
      qzTrayBridge: createQzTrayBridge({ loadClient: async () => agent.client, now: () => 0, fetch: vi.fn() }),
      browserBridge: browser,
      backend: () => backend,
      security: {},
      logError: vi.fn(),
    });
    const first = manager.probe();
    await new Promise((resolve) => setTimeout(resolve, 0));
    // The first probe's attempt is still opening while these start.
    expect(agent.client.websocket.isActive()).toBe(true);
    const second = manager.probe();
    const receipt = manager.printReceipt({ data: CASH_SALE, config: DEVICE, audit: { businessId: "b-1" } });
    await new Promise((resolve) => setTimeout(resolve, 0));
    fail();

    const none = { available: false, printers: [], defaultPrinter: null };
    expect(await Promise.all([first, second])).toEqual([none, none]);
    expect(await receipt).toEqual({ ok: true, driver: "browser", fallback: true });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(backend.rows("print_job_history")).toEqual([]);
    expect(agent.client.print).not.toHaveBeenCalled();
  });
});

describe("loading the print agent's client", () => {
  it.each([
    ["inside the desktop host", true, DEVICE],
    ["on a browser-mode till", false, { ...DEVICE, print_mode: "browser" as const }],
  ])("never happens %s", async (_name, nativeShell, config) => {
    const loadClient = vi.fn(async () => fakeAgent().client);
    const manager = createPrintManager({
      isNativeShell: () => nativeShell,
      nativeBridge: fakeDeviceBridge("native"),
      qzTrayBridge: createQzTrayBridge({ loadClient, now: () => 0, fetch: vi.fn() }),
      browserBridge: fakeBrowserBridge(),
      backend: () => null,
      security: {},
      logError: vi.fn(),
    });
    await manager.printReceipt({ data: CASH_SALE, config });
    if (nativeShell) {
      await manager.probe();
      await manager.openCashDrawer(config);
      await manager.printTestPage(config);
    }
    expect(loadClient).not.toHaveBeenCalled();
  });
});

describe("bridge labels", () => {
  it.each([
    ["native", "Korvane Desktop"],
    ["qz_tray", "QZ Tray"],
    ["browser", "Print agent"],
    ["toString", "Print agent"],
    [null, "Print agent"],
  ])("%s reads %s", (name, label) => {
    expect(bridgeLabel(name)).toBe(label);
  });

  it("is a frozen table", () => {
    expect(Object.isFrozen(PRINT_BRIDGE_LABELS)).toBe(true);
  });
});

describe("hasCashPayment", () => {
  it.each<[string, ReceiptData | null, boolean]>([
    ["cash in capitals with blanks", { payments: [{ payment_mode: " CASH " }] }, true],
    ["cash among other tenders", { payments: [{ payment_mode: "card" }, { payment_mode: "cash" }] }, true],
    ["card only", { payments: [{ payment_mode: "card" }] }, false],
    ["cash_back is not cash", { payments: [{ payment_mode: "cash_back" }] }, false],
    ["no payments", {}, false],
    ["no receipt", null, false],
  ])("%s", (_name, data, expected) => {
    expect(hasCashPayment(data)).toBe(expected);
  });
});
