import { describe, expect, it } from "vitest";
import {
  buildConnectivityItems,
  formatRelativeTime,
  resolvePrinterTarget,
  summarizeConnectivity,
  type ConnectivityInputs,
  type ConnectivityItem,
} from "./device-status";
import { DEFAULT_HARDWARE_CONFIG, type HardwareConfig } from "./hardware-config";
import type { PrinterProbe } from "./print-manager";

const NOW = 1_700_000_000_000;

describe("formatRelativeTime", () => {
  it.each<[number | null, string]>([
    [9, "just now"],
    [10, "10s ago"],
    [59, "59s ago"],
    [60, "1 min ago"],
    [3_599, "59 min ago"],
    [3_600, "1 h ago"],
    [86_399, "23 h ago"],
    [86_400, "1 d ago"],
    [-5, "just now"],
  ])("%s s ago reads %j", (seconds, text) => {
    expect(formatRelativeTime(NOW - (seconds ?? 0) * 1000, NOW)).toBe(text);
  });

  it("gives the empty text for no time", () => {
    expect(formatRelativeTime(null, NOW)).toBe("");
    expect(formatRelativeTime(0, NOW)).toBe("");
  });
});

const probe = (printers: string[], defaultPrinter: string | null = null): PrinterProbe => ({ available: true, printers, defaultPrinter });
const DOWN: PrinterProbe = { available: false, printers: [], defaultPrinter: null };

describe("resolvePrinterTarget", () => {
  it.each<[string, string, PrinterProbe | null, { hasTarget: boolean; name: string }]>([
    ["names compare exactly", "front", probe(["Front"]), { hasTarget: false, name: "front" }],
    ["an installed configured printer", "Front", probe(["Bar", "Front"]), { hasTarget: true, name: "Front" }],
    ["no name takes the default printer", "", probe(["Bar"], "Bar"), { hasTarget: true, name: "Bar" }],
    ["no name and no default", "", probe(["Bar"]), { hasTarget: false, name: "System default" }],
    ["no probe", "Front", null, { hasTarget: false, name: "Front" }],
    ["an unavailable probe", "", DOWN, { hasTarget: false, name: "System default" }],
  ])("%s", (_name, printerName, answer, expected) => {
    const target = resolvePrinterTarget({ printer_name: printerName }, answer);
    expect(target).toEqual({ ...expected, printers: answer?.printers ?? [] });
  });
});

function config(patch: Partial<HardwareConfig> = {}): HardwareConfig {
  return { ...DEFAULT_HARDWARE_CONFIG, ...patch };
}

function items(patch: Partial<ConnectivityInputs>): ConnectivityItem[] {
  return buildConnectivityItems({
    online: true,
    cloudProblem: false,
    config: null,
    probe: null,
    reader: null,
    displays: 0,
    agent: "QZ Tray",
    ...patch,
  });
}

const row = (list: ConnectivityItem[], key: string) => list.find((item) => item.key === key);
const brief = (item: ConnectivityItem | undefined) => item && [item.tone, item.status, item.detail];

describe("status rows", () => {
  const device = config({ print_mode: "device_server" });
  it.each<[string, Partial<ConnectivityInputs>, [string, string, string]]>([
    ["device mode before the probe", { config: device }, ["checking", "Checking\u2026", "Looking for the print agent."]],
    ["device mode, default printer found", { config: device, probe: probe(["Front"], "Front") }, ["ok", "Connected", "Front \u00b7 via QZ Tray"]],
    ["device mode, no printers but a default", { config: device, probe: probe([], "Front") }, ["ok", "Connected", "Front \u00b7 via QZ Tray"]],
    [
      "device mode, no printers",
      { config: device, probe: probe([]) },
      ["warn", "No printer found", "QZ Tray is running but this computer has no printers installed. Receipts use the browser dialog."],
    ],
    [
      "device mode, configured printer missing",
      { config: config({ print_mode: "device_server", printer_name: "Bar" }), probe: probe(["Front"]) },
      ["warn", "Not connected", '"Bar" was not found on this computer. Receipts use the browser dialog.'],
    ],
    [
      "device mode, no name and no default among printers",
      { config: device, probe: probe(["Front"]) },
      ["warn", "Not connected", '"System default" was not found on this computer. Receipts use the browser dialog.'],
    ],
    [
      "device mode, agent not running",
      { config: device, probe: DOWN, agent: "Korvane Desktop" },
      ["warn", "Not connected", "Korvane Desktop is not running on this computer. Receipts use the browser dialog."],
    ],
    [
      "browser mode in the desktop host with two printers",
      { config: config(), probe: probe(["A", "B"]), agent: "Korvane Desktop" },
      ["info", "Ready to connect", "Korvane Desktop found 2 printers. Connect one in Settings \u2192 Hardware."],
    ],
    [
      "browser mode with one printer",
      { config: config(), probe: probe(["A"]), agent: "Korvane Desktop" },
      ["info", "Ready to connect", "Korvane Desktop found 1 printer. Connect one in Settings \u2192 Hardware."],
    ],
    ["browser mode in a plain browser", { config: config({ cash_drawer: true }) }, ["idle", "Browser print dialog", "Receipts open in the print dialog."]],
    ["browser mode, an agent with a default printer but none listed", { config: config(), probe: probe([], "Front") }, ["idle", "Browser print dialog", "Receipts open in the print dialog."]],
  ])("printer: %s", (_name, inputs, expected) => {
    expect(brief(row(items(inputs), "printer"))).toEqual(expected);
  });

  it.each<[string, Partial<ConnectivityInputs>, [string, string, string] | undefined]>([
    ["ready through the connected printer", { probe: probe([], "Front") }, ["ok", "Ready", "Opens on cash sales via Front."]],
    ["waiting for the probe", { probe: null }, ["checking", "Checking\u2026", "Waiting for the receipt printer."]],
    ["printer missing", { probe: probe(["Other"]) }, ["warn", "Not connected", "Needs the receipt printer connected."]],
  ])("drawer: %s", (_name, inputs, expected) => {
    expect(brief(row(items({ config: config({ print_mode: "device_server", cash_drawer: true }), ...inputs }), "drawer"))).toEqual(expected);
  });

  it("shows no drawer row in browser print mode or with the drawer off", () => {
    expect(row(items({ config: config({ cash_drawer: true }), probe: probe(["A"], "A") }), "drawer")).toBeUndefined();
    expect(row(items({ config: config({ print_mode: "device_server" }), probe: probe(["A"], "A") }), "drawer")).toBeUndefined();
  });

  it.each<[string, ConnectivityInputs["reader"], [string, string, string, string] | undefined]>([
    ["not yet known", undefined, ["Card reader", "checking", "Checking\u2026", "Loading payment settings."]],
    ["none for this store", null, undefined],
    ["online with its label", { provider: "stripe", id: "R", status: "online", label: "Counter", error: null }, ["Card reader \u00b7 Counter", "ok", "Online", "Tap, chip and swipe ready."]],
    [
      "offline",
      { provider: "stripe", id: "R", status: "offline", label: null, error: null },
      ["Card reader", "bad", "Offline", "The reader is not reporting to Stripe \u2014 check its power and Wi-Fi. Card falls back to manual entry."],
    ],
    ["failed with a reason", { provider: "stripe", id: "R", status: "error", label: "Counter", error: "Timed out." }, ["Card reader \u00b7 Counter", "warn", "Check failed", "Timed out."]],
    ["failed without a reason", { provider: null, id: null, status: "error", label: null, error: null }, ["Card reader", "warn", "Check failed", "Stripe could not confirm the reader."]],
  ])("reader: %s", (_name, reader, expected) => {
    const item = row(items({ reader }), "reader");
    expect(item && [item.name, item.tone, item.status, item.detail]).toEqual(expected);
  });

  it.each<[number, string | undefined]>([
    [0, undefined],
    [1, "1 display showing the live cart."],
    [3, "3 displays showing the live cart."],
  ])("display: %s displays", (displays, detail) => {
    expect(row(items({ displays }), "display")?.detail).toBe(detail);
  });

  it("orders the rows and shows the cloud row only while online", () => {
    const all = items({ cloudProblem: true, config: config({ print_mode: "device_server", cash_drawer: true }), reader: undefined, displays: 1 });
    expect(all.map((item) => item.key)).toEqual(["internet", "cloud", "printer", "drawer", "reader", "display"]);
    expect(row(all, "cloud")).toEqual({
      key: "cloud",
      name: "Korvane servers",
      tone: "warn",
      status: "Unreachable",
      detail: "Using the last known device settings. Sales still save on this device.",
    });
    const offline = items({ online: false, cloudProblem: true });
    expect(offline.map((item) => item.key)).toEqual(["internet"]);
    expect(brief(offline[0])).toEqual(["bad", "Offline", "Sales are saved on this device and sync when the connection returns."]);
  });
});

describe("summary", () => {
  const failing = (tone: "warn" | "bad"): ConnectivityItem => ({ key: "printer", name: "", tone, status: "", detail: "" });
  const checking: ConnectivityItem = { key: "reader", name: "", tone: "checking", status: "", detail: "" };

  it.each<[string, boolean, ConnectivityItem[], number | null, { tone: string; label: string; issues: number }]>([
    ["offline wins over everything", false, [failing("warn"), failing("bad")], null, { tone: "bad", label: "Offline", issues: 1 }],
    ["one bad row reads as a warning", true, [failing("bad")], 1, { tone: "warn", label: "1 device issue", issues: 1 }],
    ["two issues", true, [failing("warn"), failing("bad"), checking], null, { tone: "warn", label: "2 device issues", issues: 2 }],
    ["checking before the first run", true, [checking], null, { tone: "checking", label: "Checking\u2026", issues: 0 }],
    ["checking rows after a run", true, [checking], 1, { tone: "ok", label: "Online", issues: 0 }],
  ])("%s", (_name, online, list, checkedAt, expected) => {
    expect(summarizeConnectivity(online, list, checkedAt)).toEqual(expected);
  });
});
