// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PrinterProbe } from "@/features/till/print-manager";
import { TerminalHardwarePanel, type TerminalHardwareServices } from "./terminal-hardware-panel";
import { FakeSettingsBackend } from "./testing/fake-settings-backend";
import { settle } from "@/shared/testing/fake-time";

// Fake timers: every answer of the fakes arrives within a step, whatever the machine's load.
beforeEach(() => void vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const BUSINESS = "biz-1";
const NOW = new Date("2026-03-01T10:00:00.000Z");

function setup(deviceConfig: unknown, probe: PrinterProbe | Error = { available: true, printers: ["Counter"], defaultPrinter: "Counter" }) {
  const backend = new FakeSettingsBackend();
  backend.rows("pos_terminals").push(
    { id: "t-1", business_id: BUSINESS, name: "Front Till", device_config: deviceConfig },
    { id: "t-1", business_id: "other-business", name: "Not ours", device_config: { print_mode: "browser" } },
  );
  const services = {
    backend: () => backend,
    printManager: {
      probe: vi.fn(async () => {
        if (probe instanceof Error) throw probe;
        return probe;
      }),
      printTestPage: vi.fn(async () => ({ ok: true as const })),
      bridgeName: () => "native" as const,
    },
    invalidateHardwareConfig: vi.fn(),
    toast: vi.fn(),
    now: () => NOW,
  } satisfies TerminalHardwareServices;
  const onSaved = vi.fn();
  render(<TerminalHardwarePanel terminal={{ id: "t-1", name: "Front Till", device_config: deviceConfig }} businessId={BUSINESS} onSaved={onSaved} services={services} />);
  return { backend, services, onSaved };
}

const printerSelect = () => screen.getByRole("combobox", { name: "Printer" }) as HTMLSelectElement;
const save = () => fireEvent.click(screen.getByRole("button", { name: "Save" }));

describe("TerminalHardwarePanel", () => {
  it.each([null, {}])("opens with the override off for %j and saves the empty object by id and business", async (deviceConfig) => {
    const { backend, services, onSaved } = setup(deviceConfig);
    expect((screen.getByRole("switch", { name: "Override hardware for this register" }) as HTMLInputElement).checked).toBe(false);
    expect(screen.getByText("This register uses the business-wide hardware settings.")).toBeTruthy();
    expect(services.printManager.probe).not.toHaveBeenCalled();
    save();
    await settle();
    expect(onSaved).toHaveBeenCalled();
    expect(backend.requestsOf("update", "pos_terminals")).toEqual([
      {
        kind: "update",
        table: "pos_terminals",
        values: { device_config: {}, updated_at: "2026-03-01T10:00:00.000Z" },
        filters: [
          ["id", "t-1"],
          ["business_id", BUSINESS],
        ],
      },
    ]);
    // The other business's row with the same id is untouched.
    expect(backend.rows("pos_terminals")[1]?.device_config).toEqual({ print_mode: "browser" });
    expect(services.invalidateHardwareConfig).toHaveBeenCalledWith(BUSINESS);
    expect(services.toast).toHaveBeenCalledWith({ title: "Front Till now uses the business default hardware." });
  });

  it("keeps a printer the probe does not list and stores exactly the five members", async () => {
    const { backend, services } = setup({ print_mode: "device_server", printer_name: "Front", paper_width: "58", card_mode: "standalone", auto_print: 1 });
    // The probe's answer is still on its way.
    expect(screen.getByText("Looking for printers on this computer…")).toBeTruthy();
    await settle();
    screen.getByText("Connected via Korvane Desktop · 1 printer found on this computer");
    expect(screen.queryByText("Looking for printers on this computer…")).toBeNull();
    expect(printerSelect().value).toBe("Front");
    expect(Array.from(printerSelect().options).map((option) => option.text)).toEqual([
      "Browser print dialog",
      "System default (Counter) · silent",
      "Counter · silent",
      "Front · silent (not found on this computer)",
    ]);
    expect((screen.getByRole("combobox", { name: "Paper width" }) as HTMLSelectElement).value).toBe("58");
    save();
    await settle();
    expect(services.toast).toHaveBeenCalledWith({ title: "Hardware override saved for Front Till." });
    const stored = backend.rows("pos_terminals")[0]?.device_config;
    expect(JSON.stringify(stored)).toBe('{"print_mode":"device_server","printer_name":"Front","paper_width":58,"cash_drawer":false,"auto_print":true}');
  });

  it("shows the drawer off and disabled in browser mode but keeps its last value", async () => {
    const { backend, onSaved } = setup({ print_mode: "browser", printer_name: "Old", cash_drawer: true });
    const drawer = screen.getByRole("switch", { name: "Open cash drawer on cash sales" }) as HTMLInputElement;
    expect(drawer.checked).toBe(false);
    expect(drawer.disabled).toBe(true);
    expect(screen.getByText("Needs a silent printer — the drawer opens through it.")).toBeTruthy();
    expect(printerSelect().value).toBe("__browser__");
    save();
    await settle();
    expect(onSaved).toHaveBeenCalled();
    expect(backend.rows("pos_terminals")[0]?.device_config).toEqual({
      print_mode: "browser",
      printer_name: "",
      paper_width: 80,
      cash_drawer: true,
      auto_print: false,
    });
  });

  it("stores the default printer choice as device mode with an empty name", async () => {
    const { backend, onSaved } = setup({ print_mode: "browser" });
    await settle();
    screen.getByText(/Connected via/);
    fireEvent.change(printerSelect(), { target: { value: "__default__" } });
    expect(screen.getByRole("button", { name: "Print test" })).toBeTruthy();
    save();
    await settle();
    expect(onSaved).toHaveBeenCalled();
    expect(backend.rows("pos_terminals")[0]?.device_config).toMatchObject({ print_mode: "device_server", printer_name: "" });
  });

  it("turning the override on probes once and offers silent printing without an agent", async () => {
    const { services } = setup(null, new Error("agent gone"));
    fireEvent.click(screen.getByRole("switch", { name: "Override hardware for this register" }));
    expect(screen.getByText("This register uses its own printer / drawer settings below.")).toBeTruthy();
    await settle();
    screen.getByText(
      "No print agent is running on this computer — silent choices fall back to the browser dialog here. Each register checks its own printers.",
    );
    expect(Array.from(printerSelect().options).map((option) => option.text)).toEqual([
      "Browser print dialog",
      "System default · silent (agent not running here)",
    ]);
    expect(services.printManager.probe).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Refresh printers" }));
    await settle();
    expect(services.printManager.probe).toHaveBeenCalledTimes(2);
  });

  it.each([
    {
      name: "a refused update",
      fail: (backend: FakeSettingsBackend) => backend.failures.set("pos_terminals", { message: "permission denied for table pos_terminals" }),
      title: "Could not save: permission denied for table pos_terminals",
    },
    {
      name: "a register removed meanwhile",
      fail: (backend: FakeSettingsBackend) => backend.rows("pos_terminals").splice(0, 1),
      title: "Could not save: Front Till was not found.",
    },
  ])("says why a save failed ($name) and keeps the editor as it was", async ({ fail, title }) => {
    const { backend, services, onSaved } = setup({ print_mode: "device_server", printer_name: "Counter" });
    fail(backend);
    await settle();
    screen.getByText(/Connected via/);
    save();
    await settle();
    expect(services.toast).toHaveBeenCalledWith({ title, variant: "destructive" });
    expect(onSaved).not.toHaveBeenCalled();
    expect(services.invalidateHardwareConfig).not.toHaveBeenCalled();
    expect(printerSelect().value).toBe("Counter");
  });

  it.each([
    [{ ok: true as const }, { title: "Test page sent to the printer." }],
    [{ ok: false as const, reason: "no_device" }, { title: "Korvane Desktop isn't running on this computer.", variant: "destructive" }],
    [{ ok: false as const, reason: "offline" }, { title: "Print failed: offline", variant: "destructive" }],
  ])("prints a test page from the editor's printer and paper: %j", async (answer, toast) => {
    const { services } = setup({ print_mode: "device_server", printer_name: "Counter", paper_width: 58 });
    services.printManager.printTestPage.mockResolvedValueOnce(answer as never);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Print test" }));
    await settle();
    expect(services.toast).toHaveBeenCalledWith(toast);
    expect(services.printManager.printTestPage).toHaveBeenCalledWith(
      { printer_name: "Counter", paper_width: 58 },
      { register: "Front Till", agent: "Korvane Desktop" },
    );
  });
});
