import { describe, expect, it } from "vitest";
import { normalizeHardwareConfig, type HardwareConfig } from "@/features/till/hardware-config";
import type { PrinterProbe } from "@/features/till/print-manager";
import {
  INITIAL_DEVICE_CHECK_STATE,
  deviceCheckReducer,
  deviceCheckView,
  type DeviceCheckInputs,
  type DeviceCheckState,
  type DeviceCheckView,
} from "./device-check-state";

const NOW = 10_000_000;
const counterHere: PrinterProbe = { available: true, printers: ["Counter", "Kitchen"], defaultPrinter: "Counter" };

function inputs(overrides: Partial<DeviceCheckInputs> = {}): DeviceCheckInputs {
  return {
    probe: counterHere,
    probeChecking: false,
    probeCheckedAt: NOW - 60_000,
    agent: "QZ Tray",
    readers: { configured: false, checking: false, checkedAt: null, testMode: false, keyMode: null, readers: [] },
    scanner: { armed: false, lastScan: null },
    displays: 0,
    extendedScreen: false,
    health: { state: "idle", checkedAt: null },
    restaurant: false,
    weighs: false,
    now: NOW,
    ...overrides,
  };
}

function loaded(business: Partial<HardwareConfig>, effective: Partial<HardwareConfig> | null = null, terminalId: string | null = null): DeviceCheckState {
  return {
    ...INITIAL_DEVICE_CHECK_STATE,
    loaded: true,
    businessHardware: normalizeHardwareConfig(business),
    effectiveConfig: effective === null ? null : normalizeHardwareConfig(effective),
    terminalId,
  };
}

const counter = { print_mode: "device_server", printer_name: "Counter" } as const;
const readers = (extra: Partial<DeviceCheckInputs["readers"]>) => ({ ...inputs().readers, ...extra });

describe("device check view", () => {
  it.each<[string, DeviceCheckState, Partial<DeviceCheckInputs>, Partial<DeviceCheckView>]>([
    ["no override note when this register's settings equal the business's", loaded(counter, counter, "t-1"), {}, { overrideNote: false }],
    ["the override note when one field differs", loaded(counter, { ...counter, auto_print: true }, "t-1"), {}, { overrideNote: true }],
    ["no print test while the printer is not found", loaded({ print_mode: "device_server", printer_name: "Ghost" }), {}, { printTestShown: false }],
    ["a print test for a printer that is found", loaded(counter), {}, { printTestShown: true }],
    ["the default printer in the select in browser mode", loaded({ print_mode: "browser", printer_name: "Counter" }), {}, { printerSelectValue: "__default__" }],
    ["the business printer in the select in device mode", loaded(counter), {}, { printerSelectValue: "Counter" }],
    ["no check time while a check runs", loaded({}), { probeChecking: true }, { checkedText: null, anyChecking: true }],
    ["the latest check time otherwise", loaded({}), { health: { state: "live", checkedAt: NOW - 120_000 } }, { checkedText: "Checked 1 min ago" }],
    ["no suggested printer once connected", loaded(counter), {}, { suggested: null }],
    ["the suggested printer while ready to connect", loaded({}), {}, { suggested: "Counter", suggestedSaves: "" }],
    ["the first printer saved by name without a default", loaded({}), { probe: { ...counterHere, defaultPrinter: null } }, { suggested: "Counter", suggestedSaves: "Counter" }],
    ["the test-mode note for a gateway in test mode", loaded({}), { readers: readers({ testMode: true }) }, { testModeNote: true }],
    ["the test-mode note for test keys", loaded({}), { readers: readers({ keyMode: "test" }) }, { testModeNote: true }],
    ["the test-mode note with a standalone machine too", loaded({ card_mode: "standalone" }), { readers: readers({ testMode: true }) }, { testModeNote: true }],
    ["no test-mode note with live keys", loaded({}), { readers: readers({ keyMode: "live" }) }, { testModeNote: false }],
  ])("%s", (_name, state, overrides, expected) => {
    expect(deviceCheckView(state, inputs(overrides))).toMatchObject(expected);
  });
});

describe("device check state", () => {
  it("keeps the business record and name when a later load cannot read the business, and takes this device's settings", () => {
    const first = deviceCheckReducer(INITIAL_DEVICE_CHECK_STATE, {
      type: "loaded",
      business: { row: { name: "Corner Shop", settings: { hardware: { paper_width: 58 }, variable_measure: { enabled: true } } } },
      hardware: null,
    });
    const second = deviceCheckReducer(first, {
      type: "loaded",
      business: null,
      hardware: { config: normalizeHardwareConfig({ auto_print: true }), register: "Front Till", terminalId: "t-1", stale: false, error: null },
    });
    expect(second).toMatchObject({
      loaded: true,
      businessName: "Corner Shop",
      variableMeasure: { enabled: true },
      registerName: "Front Till",
      terminalId: "t-1",
    });
    expect(second.businessHardware.paper_width).toBe(58);
    expect(second.effectiveConfig?.auto_print).toBe(true);
  });
});
