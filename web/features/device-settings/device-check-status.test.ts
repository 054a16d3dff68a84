import { describe, expect, it } from "vitest";
import { normalizeHardwareConfig } from "@/features/till/hardware-config";
import type { PrinterProbe } from "@/features/till/print-manager";
import { cardPaymentsStatus, drawerCardStatus, kitchenCardStatus, panelSummary, printerCardStatus, probeMessage } from "./device-check-status";

const none: PrinterProbe = { available: false, printers: [], defaultPrinter: null };
const three: PrinterProbe = { available: true, printers: ["A", "B", "C"], defaultPrinter: null };
const oneA: PrinterProbe = { available: true, printers: ["A"], defaultPrinter: null };
const empty: PrinterProbe = { available: true, printers: [], defaultPrinter: null };
const onlyDefault: PrinterProbe = { available: true, printers: [], defaultPrinter: "Net" };
const device = normalizeHardwareConfig({ print_mode: "device_server", printer_name: "B", paper_width: 58 });
const deviceMissing = normalizeHardwareConfig({ print_mode: "device_server", printer_name: "Z" });
const deviceDefault = normalizeHardwareConfig({ print_mode: "device_server" });
const browser = normalizeHardwareConfig({});

describe("printer card status", () => {
  it.each([
    ["checking before any probe", null, true, browser, "checking", "Checking…", "Looking for a print agent on this computer."],
    ["connected", three, false, device, "ok", "Connected", "B · via QZ Tray · 58 mm paper"],
    ["connected to the default printer", onlyDefault, false, deviceDefault, "ok", "Connected", "Net · via QZ Tray · 80 mm paper"],
    ["device mode, no printers", empty, false, deviceMissing, "warn", "No printer found", "QZ Tray is running but this computer has no printers installed. Check the printer is on and installed in the operating system, then Check again."],
    ["device mode, printer missing", oneA, false, deviceMissing, "warn", "Not connected", '"Z" was not found on this computer. Choose one of the 1 printer found below.'],
    ["device mode, no default printer", three, false, deviceDefault, "warn", "Not connected", '"System default" was not found on this computer. Choose one of the 3 printers found below.'],
    ["browser mode, printers here", three, false, browser, "info", "Ready to connect", "QZ Tray found 3 printers on this computer. Connect one for silent, one-tap receipts."],
    ["browser mode, only a default printer", onlyDefault, false, browser, "info", "Ready to connect", "QZ Tray found 0 printers on this computer. Connect one for silent, one-tap receipts."],
    ["browser mode, no printers", empty, false, browser, "idle", "Browser print dialog", "QZ Tray is running, but this computer has no printers installed. Receipts open in the browser print dialog."],
    ["device mode, no agent", none, false, device, "warn", "Not connected", "Silent printing is set up, but no print agent is running on this computer. Receipts open in the browser print dialog until it is."],
    ["browser mode, no agent", none, true, browser, "idle", "Browser print dialog", "Receipts open in the browser print dialog. Set up silent printing for one-tap thermal receipts and cash-drawer control."],
  ] as const)("%s", (_name, probe, checking, config, tone, label, detail) => {
    expect(printerCardStatus({ probe, checking, agent: "QZ Tray", config })).toEqual({ tone, label, detail });
  });
});

describe("probe message", () => {
  it.each([
    [null, "Device check finished."],
    [none, "No print agent found on this computer — Korvane Desktop isn't running. Receipts use the browser print dialog."],
    [oneA, "Korvane Desktop connected — 1 printer found."],
    [three, "Korvane Desktop connected — 3 printers found."],
    [empty, "Korvane Desktop is running, but this computer has no printers installed."],
  ])("%j", (probe, message) => {
    expect(probeMessage(probe, "Korvane Desktop")).toBe(message);
  });
});

describe("drawer, card and kitchen status", () => {
  const okPrinter = { tone: "ok" as const, label: "Connected" };
  it.each([
    [{ cash_drawer: true, print_mode: "device_server" }, okPrinter, "ok", "Ready"],
    [{ cash_drawer: true, print_mode: "device_server" }, { tone: "checking" as const, label: "" }, "checking", "Checking…"],
    [{ cash_drawer: true, print_mode: "device_server" }, { tone: "warn" as const, label: "" }, "warn", "Not connected"],
    [{ cash_drawer: true }, okPrinter, "info", "Needs silent printing"],
    [{ cash_drawer: false, print_mode: "device_server" }, okPrinter, "idle", "Not configured"],
  ])("drawer %j with printer %j", (config, printer, tone, label) => {
    expect(drawerCardStatus(normalizeHardwareConfig(config), printer, "B")).toMatchObject({ tone, label });
  });

  it.each([
    ["standalone without a label", { card_mode: "standalone" }, null, false, [], "ok", "Standalone machine"],
    ["loading", {}, null, false, [], "checking", "Checking…"],
    ["none configured", {}, false, false, [], "idle", "Not connected"],
    ["checking", {}, true, true, [{ status: null }], "checking", "Checking…"],
    ["not checked", {}, true, false, [{ status: null }, { status: null }], "idle", "Not checked"],
    ["one online", {}, true, false, [{ status: "online" }], "ok", "Online"],
    ["all online", {}, true, false, [{ status: "online" }, { status: "online" }], "ok", "All online"],
    ["one error", {}, true, false, [{ status: "error" }], "warn", "Check failed"],
  ] as const)("card payments: %s", (_name, config, configured, checking, readers, tone, label) => {
    expect(cardPaymentsStatus({ config: normalizeHardwareConfig(config), configured, checking, readers })).toMatchObject({ tone, label });
  });

  it("names the standalone machine and counts readers", () => {
    expect(cardPaymentsStatus({ config: normalizeHardwareConfig({ card_mode: "standalone" }), configured: null, checking: false, readers: [] }).detail).toBe(
      "Card is taken on your bank's own machine. Korvane cannot hear that machine, so its total is reconciled at register close.",
    );
    expect(cardPaymentsStatus({ config: normalizeHardwareConfig({}), configured: true, checking: true, readers: [{ status: null }] }).detail).toBe(
      "Asking Stripe about 1 reader.",
    );
  });

  it.each([
    ["down", 1, "Live updates unavailable — the kitchen screen refreshes every 60 seconds · 1 ticket waiting."],
    ["idle", null, "Kitchen tickets appear on the kitchen display."],
    ["live", 0, "Live updates connected · 0 tickets waiting."],
  ] as const)("kitchen %s with %s waiting", (state, pending, detail) => {
    expect(kitchenCardStatus(state, pending).detail).toBe(detail);
  });
});

describe("panel summary", () => {
  it.each([
    [["checking", "ok"], false, "checking", "Checking devices…"],
    [["checking", "warn"], true, "warn", "1 needs attention"],
    [["warn", "bad", "ok"], true, "bad", "2 need attention"],
    [["ok", "idle", "info"], true, "ok", "No issues detected"],
    [["idle", "info"], true, "idle", "Nothing connected yet"],
  ] as const)("%j", (tones, hasProbe, tone, label) => {
    expect(panelSummary(tones, hasProbe)).toEqual({ tone, label });
  });
});
