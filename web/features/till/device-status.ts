// The till's device status as rows and a one-line summary: pure functions of what the
// last status run found, so the status bar and its tests read the same texts.
import type { HardwareConfig } from "./hardware-config";
import type { PrinterProbe } from "./print-manager";
import type { TillReaderCheck } from "./till-reader";

export type StatusTone = "ok" | "bad" | "warn" | "info" | "idle" | "checking";
export type ConnectivityKey = "internet" | "cloud" | "printer" | "drawer" | "reader" | "display";

export interface ConnectivityItem {
  key: ConnectivityKey;
  name: string;
  tone: StatusTone;
  status: string;
  detail: string;
}

export const STATUS_REFRESH_MS = 300_000;
export const STATUS_STALE_MS = 60_000;
export const RECONNECT_RECHECK_MS = 10_000;
export const STEP_TIMEOUT_MS = 12_000;
export const PROBE_MIN_MS = 600;
export const REALTIME_PROBE_LIMIT_MS = 8_000;
export const TICKER_DEFAULT_MS = 30_000;

const CHECKING = "Checking\u2026";
const DOT = " \u00b7 ";

/** Undefined: no run has finished its reader step yet; null: the till has no reader. */
export type ReaderState = TillReaderCheck | null | undefined;

export interface PrinterTarget {
  hasTarget: boolean;
  name: string;
  printers: string[];
}

const SYSTEM_DEFAULT = "System default";

/** Whether the printer the configuration names (or the default printer) is installed. */
export function resolvePrinterTarget(
  config: Pick<HardwareConfig, "printer_name"> | null | undefined,
  probe: PrinterProbe | null | undefined,
): PrinterTarget {
  const printers = probe?.printers ?? [];
  const configured = config?.printer_name ?? "";
  if (!probe || !probe.available) return { hasTarget: false, name: configured || SYSTEM_DEFAULT, printers };
  if (configured) return { hasTarget: printers.includes(configured), name: configured, printers };
  const fallback = probe.defaultPrinter ?? "";
  return { hasTarget: fallback !== "", name: fallback || SYSTEM_DEFAULT, printers };
}

function plural(count: number, word: string): string {
  return count === 1 ? word : `${word}s`;
}

/** How long ago a moment was, in the words of device views; "" for no moment. */
export function formatRelativeTime(at: number | null | undefined, now: number = Date.now()): string {
  if (!at) return "";
  const seconds = Math.floor((now - at) / 1000);
  if (seconds < 10) return "just now";
  if (seconds < 60) return `${seconds}s ago`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes} min ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} h ago`;
  return `${Math.floor(hours / 24)} d ago`;
}

export interface ConnectivityInputs {
  online: boolean;
  cloudProblem: boolean;
  config: HardwareConfig | null;
  probe: PrinterProbe | null;
  reader: ReaderState;
  displays: number;
  /** The label of the device bridge, as users know it. */
  agent: string;
}

function printerItem(config: HardwareConfig, probe: PrinterProbe | null, agent: string): ConnectivityItem {
  const row = (tone: StatusTone, status: string, detail: string): ConnectivityItem => ({ key: "printer", name: "Receipt printer", tone, status, detail });
  const target = resolvePrinterTarget(config, probe);
  if (config.print_mode === "device_server") {
    if (!probe) return row("checking", CHECKING, "Looking for the print agent.");
    if (probe.available) {
      if (target.hasTarget) return row("ok", "Connected", `${target.name}${DOT}via ${agent}`);
      if (target.printers.length === 0) {
        return row("warn", "No printer found", `${agent} is running but this computer has no printers installed. Receipts use the browser dialog.`);
      }
      const named = config.printer_name || SYSTEM_DEFAULT;
      return row("warn", "Not connected", `"${named}" was not found on this computer. Receipts use the browser dialog.`);
    }
    return row("warn", "Not connected", `${agent} is not running on this computer. Receipts use the browser dialog.`);
  }
  if (probe?.available && probe.printers.length > 0) {
    const count = probe.printers.length;
    return row("info", "Ready to connect", `${agent} found ${count} ${plural(count, "printer")}. Connect one in Settings \u2192 Hardware.`);
  }
  return row("idle", "Browser print dialog", "Receipts open in the print dialog.");
}

function drawerItem(printer: ConnectivityItem, target: PrinterTarget): ConnectivityItem {
  const row = (tone: StatusTone, status: string, detail: string): ConnectivityItem => ({ key: "drawer", name: "Cash drawer", tone, status, detail });
  if (printer.tone === "ok") return row("ok", "Ready", `Opens on cash sales via ${target.name}.`);
  if (printer.tone === "checking") return row("checking", CHECKING, "Waiting for the receipt printer.");
  return row("warn", "Not connected", "Needs the receipt printer connected.");
}

function readerItem(reader: TillReaderCheck | undefined): ConnectivityItem {
  if (reader === undefined) {
    return { key: "reader", name: "Card reader", tone: "checking", status: CHECKING, detail: "Loading payment settings." };
  }
  const name = reader.label ? `Card reader${DOT}${reader.label}` : "Card reader";
  if (reader.status === "online") return { key: "reader", name, tone: "ok", status: "Online", detail: "Tap, chip and swipe ready." };
  if (reader.status === "offline") {
    return {
      key: "reader",
      name,
      tone: "bad",
      status: "Offline",
      detail: "The reader is not reporting to Stripe \u2014 check its power and Wi-Fi. Card falls back to manual entry.",
    };
  }
  return { key: "reader", name, tone: "warn", status: "Check failed", detail: reader.error || "Stripe could not confirm the reader." };
}

/** The status rows in their fixed order. */
export function buildConnectivityItems(inputs: ConnectivityInputs): ConnectivityItem[] {
  const items: ConnectivityItem[] = [];
  items.push(
    inputs.online
      ? { key: "internet", name: "Internet", tone: "ok", status: "Online", detail: "Sales sync as they happen." }
      : {
          key: "internet",
          name: "Internet",
          tone: "bad",
          status: "Offline",
          detail: "Sales are saved on this device and sync when the connection returns.",
        },
  );
  if (inputs.online && inputs.cloudProblem) {
    items.push({
      key: "cloud",
      name: "Korvane servers",
      tone: "warn",
      status: "Unreachable",
      detail: "Using the last known device settings. Sales still save on this device.",
    });
  }
  const config = inputs.config;
  if (config) {
    const printer = printerItem(config, inputs.probe, inputs.agent);
    items.push(printer);
    if (config.cash_drawer && config.print_mode === "device_server") items.push(drawerItem(printer, resolvePrinterTarget(config, inputs.probe)));
  }
  if (inputs.reader !== null) items.push(readerItem(inputs.reader));
  if (inputs.displays > 0) {
    items.push({
      key: "display",
      name: "Customer display",
      tone: "ok",
      status: "Connected",
      detail: `${inputs.displays} ${plural(inputs.displays, "display")} showing the live cart.`,
    });
  }
  return items;
}

export interface ConnectivitySummary {
  tone: StatusTone;
  label: string;
  issues: number;
}

/** The status bar's one line: offline first, then the count of rows that need attention. */
export function summarizeConnectivity(online: boolean, items: readonly ConnectivityItem[], checkedAt: number | null): ConnectivitySummary {
  if (!online) return { tone: "bad", label: "Offline", issues: 1 };
  const issues = items.filter((item) => item.tone === "warn" || item.tone === "bad").length;
  if (issues > 0) return { tone: "warn", label: issues === 1 ? "1 device issue" : `${issues} device issues`, issues };
  if (checkedAt === null && items.some((item) => item.tone === "checking")) return { tone: "checking", label: CHECKING, issues: 0 };
  return { tone: "ok", label: "Online", issues: 0 };
}
