// The page's one way to a receipt printer and a cash drawer: a device bridge chosen once
// (the desktop host's commands inside a native shell, the QZ Tray agent elsewhere) and
// the browser's print dialog as the fallback of every receipt.
import { DRAWER_KICK, bytesToBase64 } from "@/features/escpos/escpos";
import { buildReceiptEscPos, buildTestPageEscPos, type FieldVisibility, type ReceiptData } from "@/features/escpos/receipt-layout";
import { messageOf, type BackendClient } from "./backend-client";
import type { BrowserBridge, BrowserPrintRequest } from "./bridges/browser-bridge";
import type { BridgeSecurity, DeviceBridge, DeviceBridgeName } from "./bridges/device-bridge";
import type { HardwareConfig } from "./hardware-config";

/** What users are shown for each device bridge; readers show "Print agent" for any other name. */
export const PRINT_BRIDGE_LABELS: Readonly<Record<DeviceBridgeName, string>> = Object.freeze({
  native: "Korvane Desktop",
  qz_tray: "QZ Tray",
});

/** The label users see for a bridge name: the table's entry, else "Print agent". */
export function bridgeLabel(name: string | null | undefined): string {
  return (name && Object.hasOwn(PRINT_BRIDGE_LABELS, name) ? PRINT_BRIDGE_LABELS[name as DeviceBridgeName] : undefined) ?? "Print agent";
}

export interface PrinterProbe {
  available: boolean;
  printers: string[];
  defaultPrinter: string | null;
}

/** The receipt template as the print manager reads it. */
export interface ReceiptTemplate {
  template_type?: string | null;
  header_content?: string | null;
  footer_content?: string | null;
}

/** A HardwareConfig, or any record with some of its members. */
export type PrinterConfig = Partial<Record<keyof HardwareConfig, unknown>>;

export interface PrintAudit {
  businessId?: string | null;
  invoiceId?: string | null;
  userId?: string | null;
}

export interface ReceiptPrintRequest extends BrowserPrintRequest {
  data?: ReceiptData | null;
  template?: ReceiptTemplate | null;
  fieldVisibility?: FieldVisibility | null;
  register?: string | null;
  config?: PrinterConfig | null;
  formatMoney?: ((amount: number) => string) | null;
  audit?: PrintAudit | null;
  /** Absent lets the receipt's payments decide. */
  openDrawer?: boolean | null;
}

export interface ReceiptPrintResult {
  ok: true;
  driver: DeviceBridgeName | "browser";
  /** On browser answers: true when the till is set up for silent printing. */
  fallback?: boolean;
  /** Only when a silent print was tried and failed. */
  error?: string;
}

export type DeviceActionResult = { ok: true } | { ok: false; reason: string };

export interface TestPageContext {
  businessName?: string | null;
  register?: string | null;
  /** The bridge's label as the caller shows it. */
  agent?: string | null;
}

export interface PrintManager {
  probe(): Promise<PrinterProbe>;
  bridgeName(): DeviceBridgeName;
  printTestPage(config: PrinterConfig | null | undefined, context?: TestPageContext | null): Promise<DeviceActionResult>;
  printReceipt(request: ReceiptPrintRequest): Promise<ReceiptPrintResult>;
  openCashDrawer(config: PrinterConfig | null | undefined): Promise<DeviceActionResult>;
}

export interface PrintManagerDeps {
  isNativeShell: () => boolean;
  nativeBridge: DeviceBridge;
  qzTrayBridge: DeviceBridge;
  browserBridge: BrowserBridge;
  /** The client that takes the audit rows; null when none is at hand. */
  backend: () => BackendClient | null;
  security: BridgeSecurity;
  logError: (message: string, detail: unknown) => void;
}

const NO_DEVICE = "no_device";
const DEVICE_PRINT_FAILED = "device print failed";
const TEST_PAGE_FAILED = "print failed";
const DRAWER_FAILED = "drawer failed";

/** The pulse alone, as its own job; made once. */
const DRAWER_KICK_BASE64 = bytesToBase64(DRAWER_KICK);

/** True when a tender of the receipt is cash, whatever its case or surrounding blanks. */
export function hasCashPayment(receipt: ReceiptData | null | undefined): boolean {
  const payments = receipt?.payments;
  if (!Array.isArray(payments)) return false;
  return payments.some((payment) => {
    const mode = payment?.payment_mode;
    return mode !== null && mode !== undefined && String(mode).trim().toLowerCase() === "cash";
  });
}

function isOn(value: unknown): boolean {
  return !(value === false || value === null || value === undefined || value === 0 || value === "");
}

function printerOf(config: PrinterConfig): string {
  return typeof config.printer_name === "string" ? config.printer_name : "";
}

function receiptPaperWidth(config: PrinterConfig, template: ReceiptTemplate | null | undefined): number {
  const width = config.paper_width;
  if (typeof width === "number" && Number.isFinite(width) && width !== 0) return width;
  return template?.template_type === "thermal_58" ? 58 : 80;
}

function nonEmpty(text: string | null | undefined): string | undefined {
  return typeof text === "string" && text !== "" ? text : undefined;
}

export function createPrintManager(deps: PrintManagerDeps): PrintManager {
  // Fixed for the page's life: inside a native shell the host's commands, else the agent.
  const device = deps.isNativeShell() ? deps.nativeBridge : deps.qzTrayBridge;
  let security: Promise<void> | null = null;

  /** Once per page; a failed set-up still counts as done and is not reported. */
  function securityOnce(): Promise<void> {
    if (!security) {
      security = Promise.resolve()
        .then(() => device.configureSecurity(deps.security))
        .catch(() => undefined);
    }
    return security;
  }

  /** A bridge that throws instead of answering counts as not available. */
  async function deviceAvailable(): Promise<boolean> {
    try {
      return await device.isAvailable();
    } catch {
      return false;
    }
  }

  function writeAudit(request: ReceiptPrintRequest, status: "success" | "failed"): void {
    const audit = request.audit;
    if (!audit?.businessId) return;
    const row = {
      business_id: audit.businessId,
      printer_id: null,
      invoice_id: audit.invoiceId || null,
      status,
      template_type: request.template?.template_type || "thermal_receipt",
      created_by: audit.userId || null,
    };
    // Started and not waited for: the receipt's answer never depends on the audit row.
    void Promise.resolve()
      .then(() => {
        const backend = deps.backend();
        if (!backend) throw new Error("no backend client");
        return backend.from("print_job_history").insert(row);
      })
      .then(
        (answer) => {
          if (answer.error) deps.logError("Failed to log print job", answer.error);
        },
        (failure) => deps.logError("Failed to log print job", failure),
      );
  }

  function browserPrint(request: ReceiptPrintRequest, fallback: boolean, error?: string): ReceiptPrintResult {
    deps.browserBridge.print(request);
    const result: ReceiptPrintResult = { ok: true, driver: "browser", fallback };
    if (error !== undefined) result.error = error;
    return result;
  }

  async function printReceipt(request: ReceiptPrintRequest): Promise<ReceiptPrintResult> {
    const config = request.config ?? {};
    const openDrawer =
      isOn(config.cash_drawer) &&
      (request.openDrawer === null || request.openDrawer === undefined ? hasCashPayment(request.data) : request.openDrawer === true);

    if (config.print_mode !== "device_server") return browserPrint(request, false);

    await securityOnce();
    if (!(await deviceAvailable())) return browserPrint(request, true);

    try {
      const template = request.template;
      const bytes = buildReceiptEscPos(request.data, {
        paperWidth: receiptPaperWidth(config, template),
        fieldVisibility: request.fieldVisibility ?? null,
        register: request.register ?? null,
        header: nonEmpty(template?.header_content),
        footer: nonEmpty(template?.footer_content),
        // The silent receipt carries no QR code.
        qrMode: "none",
        formatMoney: request.formatMoney ?? null,
        openDrawer,
        cut: true,
      });
      await device.printRaw(printerOf(config), bytesToBase64(bytes));
    } catch (failure) {
      // A bare error text from the host carries no message, hence the fixed text.
      writeAudit(request, "failed");
      return browserPrint(request, true, messageOf(failure) ?? DEVICE_PRINT_FAILED);
    }
    writeAudit(request, "success");
    return { ok: true, driver: device.name };
  }

  async function probe(): Promise<PrinterProbe> {
    try {
      await securityOnce();
      device.invalidate();
      if (!(await deviceAvailable())) return { available: false, printers: [], defaultPrinter: null };
      const [printers, defaultPrinter] = await Promise.all([device.listPrinters(), device.getDefaultPrinter()]);
      return { available: true, printers, defaultPrinter: defaultPrinter || null };
    } catch {
      return { available: false, printers: [], defaultPrinter: null };
    }
  }

  async function deviceAction(work: () => Promise<void>, failedText: string): Promise<DeviceActionResult> {
    try {
      await securityOnce();
      if (!(await deviceAvailable())) return { ok: false, reason: NO_DEVICE };
      await work();
      return { ok: true };
    } catch (failure) {
      return { ok: false, reason: messageOf(failure) ?? failedText };
    }
  }

  return {
    probe,
    bridgeName: () => device.name,
    printReceipt,
    printTestPage(config, context) {
      const printer = config ?? {};
      return deviceAction(async () => {
        const bytes = buildTestPageEscPos({
          paperWidth: printer.paper_width as number | string | null | undefined,
          printerName: printerOf(printer),
          businessName: context?.businessName ?? null,
          register: context?.register ?? null,
          agent: context?.agent ?? null,
          openDrawer: false,
        });
        await device.printRaw(printerOf(printer), bytesToBase64(bytes));
      }, TEST_PAGE_FAILED);
    },
    openCashDrawer(config) {
      const printer = printerOf(config ?? {});
      return deviceAction(() => device.openCashDrawer(printer, DRAWER_KICK_BASE64), DRAWER_FAILED);
    },
  };
}
