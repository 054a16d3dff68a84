// The checkout's last step: the receipt of the saved (or queued) sale, printed by itself
// when the till says so, the drawer opened by itself for a cash sale that is not printed
// at once, and a reprint that never opens the drawer again.
import { useEffect, useRef, useState } from "react";
import type { ReceiptData } from "@/features/escpos/receipt-layout";
import type { HardwareConfig } from "@/features/till/hardware-config";
import {
  hasCashPayment,
  type DeviceActionResult,
  type ReceiptPrintRequest,
  type ReceiptPrintResult,
  type ReceiptTemplate,
} from "@/features/till/print-manager";
import { useAuth } from "@/shared/session/use-auth";
import { useCurrency } from "@/shared/currency/use-currency";
import { lastKnownThermalTemplates, loadThermalTemplates, type ThermalTemplate } from "@/shared/templates/thermal-templates";
import { useToast } from "@/shared/ui/use-toast";
import { buildReceiptData } from "./receipt-data";
import { ReceiptPreview } from "./receipt-preview";
import type { TenderMethod } from "./sale-math";
import type { SaleRecord } from "./sale-record";

/** What the screen needs of the till's receipt printer. */
export interface ReceiptPrinterPort {
  /** True until the hardware settings have been read once. */
  loading: boolean;
  config: HardwareConfig;
  register: string | null;
  printReceipt(request: ReceiptPrintRequest): Promise<ReceiptPrintResult>;
  openCashDrawer(): Promise<DeviceActionResult>;
}

type ScreenTemplate = ReceiptTemplate & { layout_config?: Record<string, unknown> | null };

/** Used when the business has no thermal template. */
export const BUILT_IN_TEMPLATE: Readonly<ScreenTemplate> = Object.freeze({
  template_type: "thermal_80",
  qr_mode: "auto",
  logo_url: null,
  header_content: null,
  footer_content: null,
  layout_config: {},
});

/**
 * How long the screen waits for the templates before it prints with the list this device
 * last read, else the built-in template; a later answer still updates the preview and
 * any reprint.
 */
export const TEMPLATE_READ_LIMIT_MS = 3_000;

function chooseTemplate(templates: readonly ThermalTemplate[]): ScreenTemplate {
  return templates.find((template) => template.is_default === true) ?? templates[0] ?? BUILT_IN_TEMPLATE;
}

/** Offline queue ids are not invoice ids; the audit row then names no invoice. */
function invoiceIdOf(record: SaleRecord): string | null {
  return record.offline || record.id.startsWith("offline_") ? null : record.id;
}

export const BROWSER_PRINT_STATUS =
  "Receipt sent to the browser's print dialog. If it did not print or the dialog was cancelled, press Print receipt again.";

/** What the cashier is told once the printer's queue has taken the receipt. */
export function sentToPrinterStatus(printerName: string): string {
  return printerName === "" ? "Receipt sent to the default printer." : `Receipt sent to ${printerName}.`;
}

export interface SaleCompleteScreenProps {
  record: SaleRecord;
  method: TenderMethod;
  printer: ReceiptPrinterPort;
  onNewSale: () => void;
  loadTemplates?: (businessId: string | null) => Promise<ThermalTemplate[]>;
  /** The templates this device last read, answered without a request; null when none. */
  lastKnownTemplates?: (businessId: string | null) => ThermalTemplate[] | null;
  /** Opens the browser's print of the on-screen receipt. */
  browserPrint?: () => void;
  now?: () => Date;
  /** TEMPLATE_READ_LIMIT_MS unless given. */
  templateReadLimitMs?: number;
}

export function SaleCompleteScreen({
  record,
  method,
  printer,
  onNewSale,
  loadTemplates = (businessId) => loadThermalTemplates({ businessId }),
  lastKnownTemplates = (businessId) => lastKnownThermalTemplates(businessId),
  browserPrint = () => window.print(),
  now = () => new Date(),
  templateReadLimitMs = TEMPLATE_READ_LIMIT_MS,
}: SaleCompleteScreenProps) {
  const { business, userProfile, user } = useAuth();
  const { formatAmount } = useCurrency();
  const { toast } = useToast();
  const businessId = business?.id ?? null;

  // Assembled once: a reprint shows and prints the same receipt, time included.
  const [receipt] = useState<ReceiptData>(() =>
    buildReceiptData(record, { method, business, staffName: userProfile?.full_name ?? null, now: now() }),
  );
  // A sale kept on the device prints with the templates last read, as its backend does not
  // answer; the read below brings them up to date for the preview and any reprint.
  const [template, setTemplate] = useState<ScreenTemplate | null>(() => {
    const known = record.offline ? lastKnownTemplates(businessId) : null;
    return known ? chooseTemplate(known) : null;
  });
  const [status, setStatus] = useState<string | null>(null);
  const [printing, setPrinting] = useState(false);
  const startedRef = useRef(false);
  // Set by the first print or the screen's own drawer pulse: later prints never open it again.
  const drawerSpentRef = useRef(false);

  useEffect(() => {
    let mounted = true;
    // A backend that takes the read and never answers must not keep "Print receipt" shut.
    const limit = setTimeout(() => {
      if (mounted) setTemplate((current) => current ?? chooseTemplate(lastKnownTemplates(businessId) ?? []));
    }, templateReadLimitMs);
    void loadTemplates(businessId).then(
      (templates) => mounted && setTemplate(chooseTemplate(templates)),
      () => mounted && setTemplate(BUILT_IN_TEMPLATE),
    ).finally(() => clearTimeout(limit));
    return () => {
      mounted = false;
      clearTimeout(limit);
    };
    // Templates are read once per completed sale.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const deviceMode = printer.config.print_mode === "device_server";

  async function print(chosen: ScreenTemplate) {
    const openDrawer = drawerSpentRef.current ? false : undefined;
    drawerSpentRef.current = true;
    setPrinting(true);
    try {
      const result = await printer.printReceipt({
        data: receipt,
        template: chosen,
        fieldVisibility: chosen.layout_config ?? {},
        register: printer.register,
        config: printer.config,
        formatMoney: formatAmount,
        browserTrigger: browserPrint,
        audit: { businessId, invoiceId: invoiceIdOf(record), userId: user?.id ?? null },
        ...(openDrawer === false ? { openDrawer } : {}),
      });
      if (result.fallback && deviceMode) {
        toast({
          title: "Receipt printer not reached",
          description: "The receipt opened in the browser's print dialog instead.",
          variant: "destructive",
        });
        setStatus("Receipt sent to the browser's print dialog.");
      } else {
        // Neither the print dialog nor the spooler tells whether the paper came out (a
        // switched-off printer takes jobs too), so only the hand-over is claimed.
        setStatus(result.driver === "browser" ? BROWSER_PRINT_STATUS : sentToPrinterStatus(printer.config.printer_name));
      }
    } catch (failure) {
      toast({
        title: "Receipt not printed",
        description: failure instanceof Error ? failure.message : "The print dialog could not be opened.",
        variant: "destructive",
      });
    } finally {
      setPrinting(false);
    }
  }

  async function pulseDrawer() {
    drawerSpentRef.current = true;
    const result = await printer.openCashDrawer();
    if (!result.ok && result.reason === "no_device") {
      toast({
        title: "Cash drawer unavailable",
        description: "The cash drawer could not be reached. Open it by hand.",
        variant: "destructive",
      });
    }
  }

  // Once, as soon as the settings, the template and the receipt are all there.
  useEffect(() => {
    if (startedRef.current || printer.loading || template === null) return;
    startedRef.current = true;
    const { config } = printer;
    if (config.auto_print) {
      void print(template);
    } else if (config.cash_drawer && config.print_mode === "device_server" && hasCashPayment(receipt)) {
      void pulseDrawer();
    }
    // print and pulseDrawer read the latest props; the guard makes this run once.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [printer.loading, template]);

  const change = typeof record.change === "number" ? record.change : 0;
  return (
    <main className="page">
      <section className="card" aria-labelledby="sale-complete-title">
        <h1 id="sale-complete-title">Sale complete</h1>
        <p>
          Invoice <strong>{record.invoice_number}</strong> · Total <strong>{formatAmount(record.total_amount)}</strong>
        </p>
        {change > 0 && <p>Change due: <strong>{formatAmount(change)}</strong></p>}
        {record.offline && (
          <p role="status">Saved on this device. It will be sent to the backend when the connection returns.</p>
        )}
        {status && <p role="status">{status}</p>}
        <div className="row">
          <button disabled={template === null || printer.loading || printing} onClick={() => template && void print(template)}>
            Print receipt
          </button>
          {/* The cashier's next key: Enter starts the next sale. */}
          <button className="secondary" onClick={onNewSale} autoFocus>New sale</button>
        </div>
      </section>
      <div className="card">
        <ReceiptPreview
          receipt={receipt}
          fieldVisibility={template?.layout_config ?? {}}
          register={printer.register}
          header={template?.header_content ?? null}
          footer={template?.footer_content ?? null}
          paperWidth={printer.config.paper_width === 58 ? 58 : 80}
          formatMoney={formatAmount}
        />
      </div>
    </main>
  );
}
