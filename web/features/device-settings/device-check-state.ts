// The device check panel's own state and everything its cards show, as pure functions:
// a reducer for what the panel holds, and the view it draws from that and from the
// device hooks' latest answers.
import { formatRelativeTime, resolvePrinterTarget, type PrinterTarget, type StatusTone } from "@/features/till/device-status";
import { normalizeHardwareConfig, type HardwareConfig, type HardwareConfigResult } from "@/features/till/hardware-config";
import type { PrinterProbe } from "@/features/till/print-manager";
import type { CardReaderStatus } from "@/features/till/card-readers";
import type { RealtimeHealth } from "@/features/till/use-device-manager-health";
import type { ScannerTestScan } from "@/features/till/use-scanner-test";
import {
  DEFAULT_PRINTER_VALUE,
  MACHINE_LABEL_MAX,
  cardPaymentsStatus,
  displayCardStatus,
  drawerCardStatus,
  kitchenCardStatus,
  overridesBusiness,
  panelSummary,
  printerCardStatus,
  scaleCardStatus,
  scannerCardStatus,
  suggestedPrinter,
  type CardStatus,
} from "./device-check-status";

export type BusyAction = "print" | "drawer" | null;

export interface DeviceCheckState {
  /** False until the first load ends; the panel shows nothing before that. */
  loaded: boolean;
  /** The business-wide record: what the switches and selects show. */
  businessHardware: HardwareConfig;
  /** This device's settings (the business record with its register's override), if loaded. */
  effectiveConfig: HardwareConfig | null;
  registerName: string | null;
  terminalId: string | null;
  variableMeasure: unknown;
  businessName: string;
  busyAction: BusyAction;
  agentHelpOpen: boolean;
  pendingKitchenTickets: number | null;
  /** The card machine name being typed, or null when not editing. */
  machineLabelDraft: string | null;
  checkingAll: boolean;
  kitchenCounting: boolean;
}

export const INITIAL_DEVICE_CHECK_STATE: DeviceCheckState = Object.freeze({
  loaded: false,
  businessHardware: normalizeHardwareConfig({}),
  effectiveConfig: null,
  registerName: null,
  terminalId: null,
  variableMeasure: null,
  businessName: "",
  busyAction: null,
  agentHelpOpen: false,
  pendingKitchenTickets: null,
  machineLabelDraft: null,
  checkingAll: false,
  kitchenCounting: false,
});

export type DeviceCheckAction =
  /** A load ended: the business row (null when it could not be read) and this device's settings (null when none came). */
  | { type: "loaded"; business: { row: Record<string, unknown> | null } | null; hardware: HardwareConfigResult | null }
  | { type: "business-hardware"; config: HardwareConfig }
  | { type: "effective-config"; config: HardwareConfig }
  | { type: "busy"; action: BusyAction }
  | { type: "agent-help-toggled" }
  | { type: "kitchen-counting"; counting: boolean }
  | { type: "kitchen-counted"; count: number }
  | { type: "machine-label-typed"; text: string }
  | { type: "machine-label-done" }
  | { type: "checking-all"; checking: boolean };

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function deviceCheckReducer(state: DeviceCheckState, action: DeviceCheckAction): DeviceCheckState {
  switch (action.type) {
    case "loaded": {
      const { business, hardware } = action;
      let next: DeviceCheckState = {
        ...state,
        effectiveConfig: hardware ? normalizeHardwareConfig(hardware.config) : null,
        registerName: hardware?.register ?? null,
        terminalId: hardware?.terminalId ?? null,
        loaded: true,
      };
      // A failed read keeps what is shown (the defaults on the first load) rather than
      // flipping every switch back to its default on a passing network error.
      if (business) {
        const settings = isRecord(business.row?.settings) ? business.row.settings : {};
        next = {
          ...next,
          businessHardware: normalizeHardwareConfig(isRecord(settings.hardware) ? settings.hardware : {}),
          variableMeasure: settings.variable_measure ?? null,
          businessName: typeof business.row?.name === "string" ? business.row.name : "",
        };
      }
      return next;
    }
    case "business-hardware":
      return { ...state, businessHardware: action.config };
    case "effective-config":
      return { ...state, effectiveConfig: action.config };
    case "busy":
      return { ...state, busyAction: action.action };
    case "agent-help-toggled":
      return { ...state, agentHelpOpen: !state.agentHelpOpen };
    case "kitchen-counting":
      return { ...state, kitchenCounting: action.counting };
    case "kitchen-counted":
      return { ...state, pendingKitchenTickets: action.count };
    case "machine-label-typed":
      return { ...state, machineLabelDraft: Array.from(action.text).slice(0, MACHINE_LABEL_MAX).join("") };
    case "machine-label-done":
      return { ...state, machineLabelDraft: null };
    case "checking-all":
      return { ...state, checkingAll: action.checking };
  }
}

/** What committing the typed machine name saves, or null when it equals the stored one. */
export function machineLabelSave(draft: string | null, stored: string): { patch: Partial<HardwareConfig>; message: string } | null {
  if (draft === null) return null;
  const label = draft.trim();
  if (label === stored) return null;
  return { patch: { card_machine_label: label }, message: label ? `Card machine saved as "${label}".` : "Machine name cleared." };
}

/** The message after choosing a printer; the empty name is the system default. */
export function connectPrinterMessage(name: string): string {
  return `Receipts will print silently to ${name || "the system default printer"}.`;
}

/** The device hooks' latest answers, as far as the view reads them. */
export interface DeviceCheckInputs {
  probe: PrinterProbe | null;
  probeChecking: boolean;
  probeCheckedAt: number | null;
  agent: string;
  readers: { configured: boolean | null; checking: boolean; checkedAt: number | null; testMode: boolean; keyMode: string | null; readers: readonly CardReaderStatus[] };
  scanner: { armed: boolean; lastScan: ScannerTestScan | null };
  displays: number;
  extendedScreen: boolean;
  health: { state: RealtimeHealth; checkedAt: number | null };
  restaurant: boolean;
  weighs: boolean;
  now: number;
}

export interface DeviceCheckView {
  /** The settings status and tests use: this device's, else the business's. */
  inForce: HardwareConfig;
  device: boolean;
  available: boolean;
  target: PrinterTarget;
  printer: CardStatus;
  drawer: CardStatus;
  scanner: CardStatus;
  card: CardStatus;
  display: CardStatus;
  kitchen: CardStatus;
  scale: CardStatus;
  summary: CardStatus;
  anyChecking: boolean;
  /** "Checked <time>", or null while a check runs or before any. */
  checkedText: string | null;
  /** The printer a "Use <name>" button offers, only while the printer card says "Ready to connect". */
  suggested: string | null;
  /** The name that button saves: empty when the agent knows a default printer. */
  suggestedSaves: string;
  printTestShown: boolean;
  drawerTestShown: boolean;
  overrideNote: boolean;
  testModeNote: boolean;
  /** The printer select shows the business record, not this register's override. */
  printerSelectValue: string;
  /** The business record's printer when it prints silently to a named one, else empty. */
  businessPrinter: string;
}

export function deviceCheckView(state: DeviceCheckState, inputs: DeviceCheckInputs): DeviceCheckView {
  const { probe, agent, readers } = inputs;
  const available = probe?.available === true;
  const inForce = state.effectiveConfig ?? state.businessHardware;
  const device = inForce.print_mode === "device_server";
  const target = resolvePrinterTarget(inForce, probe);

  const printer = printerCardStatus({ probe, checking: inputs.probeChecking, agent, config: inForce });
  const drawer = drawerCardStatus(inForce, printer, target.name);
  const scanner = scannerCardStatus({ armed: inputs.scanner.armed, lastScan: inputs.scanner.lastScan, now: inputs.now });
  const card = cardPaymentsStatus({ config: inForce, configured: readers.configured, checking: readers.checking, readers: readers.readers });
  const display = displayCardStatus(inputs.displays, inputs.extendedScreen);
  const kitchen = kitchenCardStatus(inputs.health.state, state.pendingKitchenTickets);
  const scale = scaleCardStatus(state.variableMeasure);

  const tones: StatusTone[] = [printer.tone, drawer.tone, scanner.tone, card.tone, display.tone];
  if (inputs.restaurant) tones.push(kitchen.tone);
  if (inputs.weighs) tones.push(scale.tone);
  const summary = panelSummary(tones, probe !== null);

  const anyChecking = state.checkingAll || inputs.probeChecking || readers.checking || inputs.health.state === "checking";
  const checkedTimes = [inputs.probeCheckedAt, readers.checkedAt, inputs.health.checkedAt].filter((at): at is number => typeof at === "number");
  const lastChecked = checkedTimes.length > 0 ? Math.max(...checkedTimes) : null;

  const suggested = printer.label === "Ready to connect" ? suggestedPrinter(probe) : null;
  const businessDevice = state.businessHardware.print_mode === "device_server";
  const businessPrinter = businessDevice ? state.businessHardware.printer_name : "";

  return {
    inForce,
    device,
    available,
    target,
    printer,
    drawer,
    scanner,
    card,
    display,
    kitchen,
    scale,
    summary,
    anyChecking,
    checkedText: lastChecked !== null && !anyChecking ? `Checked ${formatRelativeTime(lastChecked, inputs.now)}` : null,
    suggested,
    suggestedSaves: probe?.defaultPrinter ? "" : (suggested ?? ""),
    printTestShown: available && target.hasTarget,
    drawerTestShown: inForce.cash_drawer && device,
    overrideNote: state.terminalId !== null && state.effectiveConfig !== null && overridesBusiness(state.effectiveConfig, state.businessHardware),
    testModeNote: readers.testMode || readers.keyMode === "test",
    printerSelectValue: businessPrinter || DEFAULT_PRINTER_VALUE,
    businessPrinter,
  };
}
