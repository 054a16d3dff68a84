// What each card of the device check panel says, as pure functions of what the panel
// knows, so the panel and its tests read the same texts from one place.
import type { StatusTone } from "@/features/till/device-status";
import { resolvePrinterTarget, formatRelativeTime } from "@/features/till/device-status";
import { HARDWARE_CONFIG_FIELDS, type CardMode, type HardwareConfig } from "@/features/till/hardware-config";
import type { PrinterProbe } from "@/features/till/print-manager";
import type { CardReaderStatus } from "@/features/till/card-readers";

export interface CardStatus {
  tone: StatusTone;
  label: string;
  detail?: string;
  pulse?: boolean;
}

export const CHECKING = "Checking\u2026";
export const SYSTEM_DEFAULT = "System default";
export const DEFAULT_PRINTER_VALUE = "__default__";
export const SCAN_PASSED_FOR_MS = 600_000;
export const MACHINE_LABEL_MAX = 60;

export interface CardModeChoice {
  mode: CardMode;
  title: string;
  text: string;
  saved: string;
}

export const CARD_MODE_CHOICES: readonly CardModeChoice[] = Object.freeze([
  {
    mode: "integrated",
    title: "Integrated card terminal",
    text: "Korvane sends the amount to the reader and marks the sale paid only when the bank confirms it. No keying, no mis-typed totals.",
    saved: "Card payments set to an integrated terminal.",
  },
  {
    mode: "standalone",
    title: "Standalone card machine",
    text: "Your cashier keys the amount into the bank's own machine and taps Card here. Korvane reconciles the two totals at register close.",
    saved: "Card payments set to a standalone machine. Its total is reconciled at close.",
  },
]);

/** "<n> printer" or "<n> printers". */
export function counted(count: number, word: string): string {
  return `${count} ${count === 1 ? word : `${word}s`}`;
}

/** What a probe found, in the words of the toasts after a check. */
export function probeMessage(probe: PrinterProbe | null | undefined, agent: string): string {
  if (!probe) return "Device check finished.";
  if (!probe.available) {
    return `No print agent found on this computer \u2014 ${agent} isn't running. Receipts use the browser print dialog.`;
  }
  if (probe.printers.length > 0) return `${agent} connected \u2014 ${counted(probe.printers.length, "printer")} found.`;
  return `${agent} is running, but this computer has no printers installed.`;
}

export interface PrinterCardInputs {
  probe: PrinterProbe | null;
  checking: boolean;
  agent: string;
  config: HardwareConfig;
}

export function printerCardStatus({ probe, checking, agent, config }: PrinterCardInputs): CardStatus {
  if (checking && !probe) return { tone: "checking", label: CHECKING, detail: "Looking for a print agent on this computer." };
  const available = probe?.available === true;
  const device = config.print_mode === "device_server";
  const { hasTarget, name, printers } = resolvePrinterTarget(config, probe);
  const n = printers.length;
  if (available && device && hasTarget) {
    return { tone: "ok", label: "Connected", detail: `${name} \u00b7 via ${agent} \u00b7 ${config.paper_width} mm paper` };
  }
  if (available && device && n === 0) {
    return {
      tone: "warn",
      label: "No printer found",
      detail: `${agent} is running but this computer has no printers installed. Check the printer is on and installed in the operating system, then Check again.`,
    };
  }
  if (available && device) {
    return {
      tone: "warn",
      label: "Not connected",
      detail: `"${config.printer_name || SYSTEM_DEFAULT}" was not found on this computer. Choose one of the ${counted(n, "printer")} found below.`,
    };
  }
  if (available && (n > 0 || probe?.defaultPrinter)) {
    return {
      tone: "info",
      label: "Ready to connect",
      detail: `${agent} found ${counted(n, "printer")} on this computer. Connect one for silent, one-tap receipts.`,
    };
  }
  if (available) {
    return {
      tone: "idle",
      label: "Browser print dialog",
      detail: `${agent} is running, but this computer has no printers installed. Receipts open in the browser print dialog.`,
    };
  }
  if (device) {
    return {
      tone: "warn",
      label: "Not connected",
      detail: "Silent printing is set up, but no print agent is running on this computer. Receipts open in the browser print dialog until it is.",
    };
  }
  return {
    tone: "idle",
    label: "Browser print dialog",
    detail: "Receipts open in the browser print dialog. Set up silent printing for one-tap thermal receipts and cash-drawer control.",
  };
}

/** The printer a "Use <name>" button offers: the default printer, else the first listed. */
export function suggestedPrinter(probe: PrinterProbe | null): string | null {
  if (!probe?.available) return null;
  return probe.defaultPrinter || probe.printers[0] || null;
}

export function drawerCardStatus(config: HardwareConfig, printer: CardStatus, printerName: string): CardStatus {
  if (!config.cash_drawer) {
    return { tone: "idle", label: "Not configured", detail: "Plugs into the receipt printer (RJ-11) and opens automatically on cash sales." };
  }
  if (config.print_mode !== "device_server") {
    return {
      tone: "info",
      label: "Needs silent printing",
      detail: "The drawer opens through the receipt printer. Connect a printer above to enable it.",
    };
  }
  if (printer.tone === "ok") return { tone: "ok", label: "Ready", detail: `Opens on cash sales through ${printerName}.` };
  if (printer.tone === "checking") return { tone: "checking", label: CHECKING, detail: "Waiting for the receipt printer." };
  return { tone: "warn", label: "Not connected", detail: "Needs the receipt printer connected on this computer." };
}

export interface ScannerCardInputs {
  armed: boolean;
  lastScan: { code: string; at: number } | null;
  now: number;
}

export function scanPassed({ lastScan, now }: ScannerCardInputs): boolean {
  return lastScan !== null && now - lastScan.at < SCAN_PASSED_FOR_MS;
}

export function scannerCardStatus(inputs: ScannerCardInputs): CardStatus {
  if (inputs.armed) {
    return { tone: "info", label: "Listening\u2026", detail: "Point the scanner at any barcode and pull the trigger.", pulse: true };
  }
  if (inputs.lastScan && scanPassed(inputs)) {
    return {
      tone: "ok",
      label: "Test passed",
      detail: `Read "${inputs.lastScan.code}" ${formatRelativeTime(inputs.lastScan.at, inputs.now)}.`,
    };
  }
  return {
    tone: "idle",
    label: "Not tested",
    detail: "USB and Bluetooth scanners work like a keyboard \u2014 no setup needed. Scan any barcode to test.",
  };
}

export interface CardPaymentsInputs {
  config: HardwareConfig;
  configured: boolean | null;
  checking: boolean;
  readers: readonly Pick<CardReaderStatus, "status">[];
}

const RECONCILED = "Korvane cannot hear that machine, so its total is reconciled at register close.";

export function cardPaymentsStatus({ config, configured, checking, readers }: CardPaymentsInputs): CardStatus {
  if (config.card_mode === "standalone") {
    const machine = config.card_machine_label ? config.card_machine_label : "your bank's own machine";
    return { tone: "ok", label: "Standalone machine", detail: `Card is taken on ${machine}. ${RECONCILED}` };
  }
  if (configured === null) return { tone: "checking", label: CHECKING, detail: "Loading payment settings." };
  const m = readers.length;
  if (!configured || m === 0) {
    return {
      tone: "idle",
      label: "Not connected",
      detail:
        "An integrated reader lets Korvane send the amount to the terminal and confirm the payment itself. Requires Stripe Terminal (WisePOS E, S700, BBPOS). Using your bank's own machine instead? Switch to Standalone below.",
    };
  }
  if (checking) return { tone: "checking", label: CHECKING, detail: `Asking Stripe about ${counted(m, "reader")}.` };
  if (readers.every((reader) => reader.status === null)) {
    return { tone: "idle", label: "Not checked", detail: `${counted(m, "reader")} configured.` };
  }
  const online = readers.filter((reader) => reader.status === "online").length;
  const offline = readers.filter((reader) => reader.status === "offline").length;
  if (online === m) return { tone: "ok", label: m > 1 ? "All online" : "Online", detail: "Ready to take card payments." };
  if (online > 0) {
    return { tone: "warn", label: `${online} of ${m} online`, detail: "Some readers are offline. Check power and Wi-Fi on the reader." };
  }
  if (offline > 0) {
    return {
      tone: "bad",
      label: "Offline",
      detail: "The reader is not reporting to Stripe. Check its power and Wi-Fi; card payments will fall back to other methods.",
    };
  }
  return { tone: "warn", label: "Check failed", detail: "Stripe could not confirm the reader. See the message below." };
}

/** The status word of one reader line and its tone. */
export function readerLineStatus(status: CardReaderStatus["status"]): { tone: StatusTone; word: string } {
  if (status === "online") return { tone: "ok", word: "Online" };
  if (status === "offline") return { tone: "bad", word: "Offline" };
  if (status === "error") return { tone: "warn", word: "Check failed" };
  return { tone: "idle", word: "Not checked" };
}

/** The gateway's name of a reader, else the panel's, both when they differ. */
export function readerLineLabel(reader: Pick<CardReaderStatus, "label" | "stripeLabel">): string {
  const gateway = reader.stripeLabel ?? "";
  const own = reader.label ?? "";
  if (gateway && own && gateway !== own) return `${gateway} \u00b7 ${own}`;
  return gateway || own;
}

export function displayCardStatus(displays: number, extended: boolean): CardStatus {
  if (displays > 0) return { tone: "ok", label: "Connected", detail: `${counted(displays, "display")} showing the live cart.` };
  if (extended) {
    return {
      tone: "idle",
      label: "Not open",
      detail: "A second screen is attached. Open the display there to show customers their items and total.",
    };
  }
  return {
    tone: "idle",
    label: "Not open",
    detail: "Opens as a window \u2014 drag it to a customer-facing screen, or open it on a tablet signed in as staff.",
  };
}

export function kitchenCardStatus(state: "idle" | "checking" | "live" | "down", pending: number | null): CardStatus {
  const suffix = pending === null ? "" : ` \u00b7 ${counted(pending, "ticket")} waiting`;
  if (state === "live") return { tone: "ok", label: "Live", detail: `Live updates connected${suffix}.` };
  if (state === "down") {
    return { tone: "warn", label: "Polling", detail: `Live updates unavailable \u2014 the kitchen screen refreshes every 60 seconds${suffix}.` };
  }
  if (state === "checking") return { tone: "checking", label: CHECKING, detail: "Testing live updates." };
  return { tone: "idle", label: "Not checked", detail: `Kitchen tickets appear on the kitchen display${suffix}.` };
}

export function scaleConfigured(variableMeasure: unknown): boolean {
  if (typeof variableMeasure !== "object" || variableMeasure === null) return false;
  const enabled = (variableMeasure as { enabled?: unknown }).enabled;
  return enabled === true || enabled === "true";
}

export function scaleCardStatus(variableMeasure: unknown): CardStatus {
  if (!scaleConfigured(variableMeasure)) {
    return { tone: "idle", label: "Not configured", detail: "Let the register read price/weight labels printed by a counter scale." };
  }
  const raw = (variableMeasure as { prefixes?: unknown }).prefixes;
  const prefixes = Array.isArray(raw) ? raw.filter((prefix) => prefix !== null && prefix !== undefined && String(prefix) !== "").map(String) : [];
  const listed = prefixes.length > 0 ? ` \u00b7 prefixes ${prefixes.join(", ")}` : "";
  return {
    tone: "info",
    label: "Configured",
    detail: `Price-embedded barcodes${listed}. The scale prints the label; the register reads it \u2014 no live link.`,
  };
}

export function panelSummary(tones: readonly StatusTone[], hasProbe: boolean): CardStatus {
  if (tones.includes("checking") && !hasProbe) return { tone: "checking", label: "Checking devices\u2026" };
  const attention = tones.filter((tone) => tone === "bad" || tone === "warn").length;
  if (attention > 0) {
    return {
      tone: tones.includes("bad") ? "bad" : "warn",
      label: `${attention} ${attention === 1 ? "needs" : "need"} attention`,
    };
  }
  if (tones.includes("ok")) return { tone: "ok", label: "No issues detected" };
  return { tone: "idle", label: "Nothing connected yet" };
}

/** True when the register's settings differ from the business's in any field. */
export function overridesBusiness(effective: HardwareConfig, business: HardwareConfig): boolean {
  return HARDWARE_CONFIG_FIELDS.some((field) => effective[field] !== business[field]);
}
