// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HardwareConfig } from "@/features/till/hardware-config";
import { DeviceCheckPanel } from "./device-check-panel";
import { BUSINESS_ID, fakeDeviceServices, makeWorld, reader, type DeviceWorld } from "./testing/fake-device-services";
import { FakeSettingsBackend } from "./testing/fake-settings-backend";
import { settle } from "@/shared/testing/fake-time";

// Fake timers: every answer of the fakes arrives within a step, whatever the machine's load.
beforeEach(() => void vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function LocationProbe() {
  const location = useLocation();
  return <p data-testid="location">{`${location.pathname} ${JSON.stringify(location.state)}`}</p>;
}

function setup(world: DeviceWorld, hardware: Partial<HardwareConfig> | null = {}, extraSettings: Record<string, unknown> = {}) {
  const backend = new FakeSettingsBackend();
  backend.rows("businesses").push({
    id: BUSINESS_ID,
    name: "Corner Shop",
    settings: hardware === null ? null : { hardware, theme: "green", ...extraSettings },
  });
  const fake = fakeDeviceServices(world, backend);
  const onOpenRegisters = () => undefined;
  render(
    <MemoryRouter initialEntries={["/settings"]}>
      <Routes>
        <Route path="/settings" element={<DeviceCheckPanel userProfile={{ business_id: BUSINESS_ID }} onOpenRegisters={onOpenRegisters} services={fake.services} />} />
        <Route path="*" element={<LocationProbe />} />
      </Routes>
    </MemoryRouter>,
  );
  return fake;
}

const card = (title: string) => screen.getByRole("article", { name: title });
const toastTitles = (fake: ReturnType<typeof fakeDeviceServices>) =>
  fake.toast.mock.calls.map(([options]) => (options as { title: string; variant?: string }).title);

async function loaded() {
  await settle();
  screen.getByRole("heading", { name: "Devices" });
  // The mount probe has answered once its card no longer waits for it.
  await settle();
}

describe("DeviceCheckPanel", () => {
  it("renders nothing without a business and reads nothing", () => {
    const fake = fakeDeviceServices(makeWorld());
    const { container } = render(
      <MemoryRouter>
        <DeviceCheckPanel userProfile={{ business_id: null }} services={fake.services} />
      </MemoryRouter>,
    );
    expect(container.innerHTML).toBe("");
    expect(fake.loadHardwareConfig).not.toHaveBeenCalled();
  });

  it.each([
    { defaultPrinter: "Kitchen" as string | null, button: "Use Kitchen", saved: "", message: "Receipts will print silently to the system default printer." },
    { defaultPrinter: null, button: "Use Counter", saved: "Counter", message: "Receipts will print silently to Counter." },
  ])("offers the suggested printer in browser mode (default $defaultPrinter)", async ({ defaultPrinter, button, saved, message }) => {
    const fake = setup(makeWorld({ probe: { available: true, printers: ["Counter", "Kitchen", "Office"], defaultPrinter } }));
    await loaded();
    const printer = card("Receipt printer");
    expect(within(printer).getByText("Ready to connect")).toBeTruthy();
    expect(within(printer).getByText("QZ Tray found 3 printers on this computer. Connect one for silent, one-tap receipts.")).toBeTruthy();
    fireEvent.click(within(printer).getByRole("button", { name: button }));
    await settle();
    expect(toastTitles(fake)).toContain(message);
    expect(fake.saveBusinessHardware).toHaveBeenCalledWith(BUSINESS_ID, { print_mode: "device_server", printer_name: saved });
    // The save reloads this device's settings with force.
    expect(fake.loadHardwareConfig).toHaveBeenLastCalledWith(BUSINESS_ID, { force: true });
    await settle();
    expect(within(card("Receipt printer")).getByText("Connected")).toBeTruthy();
  });

  it("shows a register override: the note, the override's paper in the status, the business width in the select", async () => {
    setup(
      makeWorld({
        probe: { available: true, printers: ["Counter"], defaultPrinter: null },
        effective: { register: "Front Till", terminalId: "t-1", config: { paper_width: 58 } },
      }),
      { print_mode: "device_server", printer_name: "Counter", paper_width: 80 },
    );
    await loaded();
    expect(screen.getByText(/Status is checked on this computer \(register “Front Till”\)/)).toBeTruthy();
    const note = screen.getByRole("note");
    expect(note.textContent).toBe("Status reflects register “Front Till”, which overrides these business defaults. Edit its override under Registers.");
    expect(within(note).getByRole("button", { name: "Registers" })).toBeTruthy();
    expect(within(card("Receipt printer")).getByText("Counter · via QZ Tray · 58 mm paper")).toBeTruthy();
    expect((screen.getByRole("combobox", { name: "Paper width" }) as HTMLSelectElement).value).toBe("80");
  });

  it("names a business printer that is not installed here", async () => {
    setup(makeWorld({ probe: { available: true, printers: ["Counter", "Kitchen"], defaultPrinter: "Counter" } }), {
      print_mode: "device_server",
      printer_name: "Ghost",
    });
    await loaded();
    const printer = card("Receipt printer");
    expect(within(printer).getByText("Not connected")).toBeTruthy();
    expect(within(printer).getByText('"Ghost" was not found on this computer. Choose one of the 2 printers found below.')).toBeTruthy();
    const select = within(printer).getByRole("combobox", { name: /^Printer/ }) as HTMLSelectElement;
    expect(select.value).toBe("Ghost");
    expect(Array.from(select.options).map((option) => option.text)).toEqual([
      "System default (Counter)",
      "Counter",
      "Kitchen",
      "Ghost (not found on this computer)",
    ]);
    // Without this device's override the panel shows no override note.
    expect(screen.queryByRole("note")).toBeNull();
  });

  it("puts a failed save back and says why", async () => {
    const fake = setup(makeWorld(), { auto_print: false });
    await loaded();
    fake.saveBusinessHardware.mockRejectedValueOnce(new Error("permission denied"));
    const autoPrint = screen.getByRole("switch", { name: "Print receipt automatically" }) as HTMLInputElement;
    fireEvent.click(autoPrint);
    await settle();
    expect(fake.toast).toHaveBeenCalledWith({ title: "Could not save: permission denied", variant: "destructive" });
    expect(autoPrint.checked).toBe(false);
  });

  it("saves only the changed setting, with its message", async () => {
    const fake = setup(makeWorld(), { cash_drawer: false, printer_name: "Counter", print_mode: "device_server" });
    await loaded();
    fireEvent.click(screen.getByRole("switch", { name: "Open cash drawer on cash sales" }));
    await settle();
    expect(toastTitles(fake)).toContain("Cash drawer enabled.");
    expect(fake.saveBusinessHardware).toHaveBeenCalledWith(BUSINESS_ID, { cash_drawer: true });
    fireEvent.change(screen.getByRole("combobox", { name: "Paper width" }), { target: { value: "58" } });
    await settle();
    expect(toastTitles(fake)).toContain("Paper width saved.");
    expect(fake.saveBusinessHardware).toHaveBeenLastCalledWith(BUSINESS_ID, { paper_width: 58 });
    expect(fake.backend.rows("businesses")[0]?.settings).toMatchObject({ theme: "green", hardware: { printer_name: "Counter", cash_drawer: true, paper_width: 58 } });
  });

  it.each([
    { minutes: 9, label: "Test passed", detail: 'Read "4006381333931" 9 min ago.', button: "Test again" },
    { minutes: 11, label: "Not tested", detail: "USB and Bluetooth scanners work like a keyboard — no setup needed. Scan any barcode to test.", button: "Scan to test" },
  ])("counts a scan $minutes minutes ago as $label", async ({ minutes, label, detail, button }) => {
    const now = 50_000_000;
    setup(makeWorld({ now, lastScan: { code: "4006381333931", at: now - minutes * 60_000 } }));
    await loaded();
    const scanner = card("Barcode scanner");
    expect(within(scanner).getByText(label)).toBeTruthy();
    expect(within(scanner).getByText(detail)).toBeTruthy();
    expect(within(scanner).getByRole("button", { name: button })).toBeTruthy();
  });

  it.each([
    { statuses: ["online", "offline"] as const, label: "1 of 2 online", tone: "warn" },
    { statuses: ["offline", "offline"] as const, label: "Offline", tone: "bad" },
  ])("reads readers $statuses as $label and the summary as one needing attention", async ({ statuses, label, tone }) => {
    const fake = setup(
      makeWorld({
        readersConfigured: true,
        testMode: true,
        readers: statuses.map((status, index) => reader(`tmr_${index}`, status, { stripeLabel: index === 0 ? "Counter reader" : null })),
      }),
    );
    await loaded();
    const payments = card("Card payments");
    expect(within(payments).getByText(label)).toBeTruthy();
    expect(within(payments).getByText("Test mode — real cards will not be charged.")).toBeTruthy();
    expect(within(payments).getByText(/Counter reader · Reader tmr_0/)).toBeTruthy();
    const summary = screen.getByLabelText("Device summary");
    expect(summary.textContent).toBe("1 needs attention");
    expect(summary.getAttribute("data-tone")).toBe(tone);
    // Configured readers are checked once when the panel learns of them.
    expect(fake.readersCheck).toHaveBeenCalledTimes(1);
  });

  it("shows the kitchen card to a restaurant, with its pending tickets, and no label printer", async () => {
    const backend = new FakeSettingsBackend();
    const world = makeWorld({ businessType: "restaurant", health: "live" });
    backend.rows("businesses").push({ id: BUSINESS_ID, name: "Bistro", settings: {} });
    for (const status of ["pending", "pending", "pending", "ready"]) backend.rows("kitchen_orders").push({ business_id: BUSINESS_ID, status });
    backend.rows("kitchen_orders").push({ business_id: "other", status: "pending" });
    const fake = fakeDeviceServices(world, backend);
    render(
      <MemoryRouter>
        <DeviceCheckPanel userProfile={{ business_id: BUSINESS_ID }} services={fake.services} />
      </MemoryRouter>,
    );
    await loaded();
    await settle();
    expect(within(card("Kitchen display")).getByText("Live updates connected · 3 tickets waiting.")).toBeTruthy();
    expect(backend.requestsOf("count", "kitchen_orders")[0]?.filters).toEqual([
      ["business_id", BUSINESS_ID],
      ["status", "pending"],
    ]);
    expect(fake.healthCheck).toHaveBeenCalled();
    expect(screen.queryByRole("article", { name: "Label printer" })).toBeNull();
    expect(screen.queryByRole("article", { name: "Label scale" })).toBeNull();
  });

  it("shows the label scale and the label printer to a retailer that weighs goods", async () => {
    setup(makeWorld({ traits: ["weighed"] }), {}, { variable_measure: { enabled: "true", prefixes: ["21", "22"] } });
    await loaded();
    const scale = card("Label scale");
    expect(within(scale).getByText("Configured")).toBeTruthy();
    expect(within(scale).getByText("Price-embedded barcodes · prefixes 21, 22. The scale prints the label; the register reads it — no live link.")).toBeTruthy();
    expect(within(scale).getByRole("button", { name: "Edit barcode format" })).toBeTruthy();
    expect(within(card("Label printer")).getByText("Browser print dialog")).toBeTruthy();
    expect(screen.queryByRole("article", { name: "Kitchen display" })).toBeNull();
  });

  it("draws every card's icon itself, with no glyph that needs an emoji font", async () => {
    setup(makeWorld({ traits: ["weighed"] }));
    await loaded();
    const cards = screen.getAllByRole("article");
    expect(cards.length).toBeGreaterThanOrEqual(7);
    for (const article of cards) {
      const icon = article.querySelector(".device-icon");
      expect(icon?.querySelector("svg path, svg rect, svg circle"), article.getAttribute("aria-label") ?? "").toBeTruthy();
      expect(icon?.textContent).toBe("");
    }
  });

  it("keeps 60 characters of a machine name and saves only a change", async () => {
    const fake = setup(makeWorld(), { card_mode: "standalone", card_machine_label: "Ingenico" });
    await loaded();
    expect(within(card("Card payments")).getByText(/Card is taken on Ingenico\./)).toBeTruthy();
    const field = screen.getByRole("textbox", { name: /Machine name/ }) as HTMLInputElement;
    // Typed back to what is stored, up to blanks: nothing to save.
    fireEvent.change(field, { target: { value: " Ingenico  " } });
    fireEvent.blur(field);
    expect(fake.saveBusinessHardware).not.toHaveBeenCalled();

    fireEvent.change(field, { target: { value: "M".repeat(70) } });
    expect(field.value).toHaveLength(60);
    fireEvent.keyDown(field, { key: "Enter" });
    await settle();
    expect(toastTitles(fake)).toContain(`Card machine saved as "${"M".repeat(60)}".`);
    expect(fake.saveBusinessHardware).toHaveBeenCalledWith(BUSINESS_ID, { card_machine_label: "M".repeat(60) });

    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.blur(field);
    await settle();
    expect(toastTitles(fake)).toContain("Machine name cleared.");
  });

  it("switches the card mode with the choice's message", async () => {
    const fake = setup(makeWorld());
    await loaded();
    fireEvent.click(screen.getByRole("radio", { name: /Standalone card machine/ }));
    await settle();
    expect(toastTitles(fake)).toContain("Card payments set to a standalone machine. Its total is reconciled at close.");
    expect(fake.saveBusinessHardware).toHaveBeenCalledWith(BUSINESS_ID, { card_mode: "standalone" });
  });

  it.each([
    { answer: { ok: true as const }, toast: { title: "Test page sent to the printer." } },
    { answer: { ok: false as const, reason: "no_device" }, toast: { title: "QZ Tray isn't running on this computer.", variant: "destructive" } },
    { answer: { ok: false as const, reason: "paper out" }, toast: { title: "Print failed: paper out", variant: "destructive" } },
  ])("prints a test page with the settings in force: $answer", async ({ answer, toast }) => {
    const fake = setup(
      makeWorld({ probe: { available: true, printers: ["Counter"], defaultPrinter: null }, printAnswer: answer, effective: { register: "Front Till", terminalId: "t-1" } }),
      { print_mode: "device_server", printer_name: "Counter" },
    );
    await loaded();
    fireEvent.click(within(card("Receipt printer")).getByRole("button", { name: "Print test" }));
    await settle();
    expect(fake.toast).toHaveBeenCalledWith(toast);
    expect(fake.printManager.printTestPage).toHaveBeenCalledWith(expect.objectContaining({ printer_name: "Counter", print_mode: "device_server" }), {
      businessName: "Corner Shop",
      register: "Front Till",
      agent: "QZ Tray",
    });
  });

  it.each([
    { answer: { ok: true as const }, toast: { title: "Drawer pulse sent. If it stayed shut, check the RJ-11 cable into the printer." } },
    { answer: { ok: false as const, reason: "jammed" }, toast: { title: "Could not open the drawer: jammed", variant: "destructive" } },
  ])("pulses the drawer: $answer", async ({ answer, toast }) => {
    const fake = setup(makeWorld({ probe: { available: true, printers: ["Counter"], defaultPrinter: null }, drawerAnswer: answer }), {
      print_mode: "device_server",
      printer_name: "Counter",
      cash_drawer: true,
    });
    await loaded();
    const drawer = card("Cash drawer");
    expect(within(drawer).getByText("Opens on cash sales through Counter.")).toBeTruthy();
    fireEvent.click(within(drawer).getByRole("button", { name: "Test cash drawer" }));
    await settle();
    expect(fake.toast).toHaveBeenCalledWith(toast);
  });

  it("disables the drawer test while no agent runs", async () => {
    setup(makeWorld(), { print_mode: "device_server", cash_drawer: true });
    await loaded();
    const button = within(card("Cash drawer")).getByRole("button", { name: "Test cash drawer" }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.title).toBe("Connect the receipt printer first");
  });

  it("offers the print agents when none runs, with links that do not hand over the opener", async () => {
    setup(makeWorld());
    await loaded();
    fireEvent.click(screen.getByRole("button", { name: "Set up silent printing" }));
    expect(screen.getByText("Silent printing needs a small print agent on this computer. Pick one:")).toBeTruthy();
    const windows = screen.getByRole("link", { name: "Download for Windows" });
    expect(windows.getAttribute("href")).toBe("https://downloads.test/latest/Korvane-POS-Windows-x64-setup.exe");
    expect(windows.getAttribute("rel")).toContain("noopener");
    expect(screen.getByRole("link", { name: "macOS version" }).getAttribute("href")).toBe("https://downloads.test/latest/Korvane-POS-macOS.dmg");
    expect(screen.getByRole("link", { name: "Get QZ Tray" }).getAttribute("target")).toBe("_blank");
  });

  it.each([
    { answer: "second_screen" as const, extended: true, button: "Open on second screen", toast: { title: "Customer display opened on the second screen." } },
    { answer: "blocked" as const, extended: false, button: "Open display", toast: { title: "The browser blocked the pop-up. Allow pop-ups for this site and try again.", variant: "destructive" } },
  ])("opens the customer display: $answer", async ({ answer, extended, button, toast }) => {
    const fake = setup(makeWorld({ displayAnswer: answer, extended }));
    await loaded();
    fireEvent.click(within(card("Customer display")).getByRole("button", { name: button }));
    await settle();
    expect(fake.toast).toHaveBeenCalledWith(toast);
  });

  it("checks every device and reports the probe", async () => {
    const fake = setup(makeWorld({ probe: { available: true, printers: ["Counter"], defaultPrinter: null } }));
    await loaded();
    fireEvent.click(screen.getByRole("button", { name: "Check all devices" }));
    await settle();
    expect(fake.toast).toHaveBeenCalledWith({ title: "All devices checked", description: "QZ Tray connected — 1 printer found." });
    expect(fake.scanner.clear).toHaveBeenCalled();
    expect(fake.probeRefresh).toHaveBeenCalledTimes(2);
    expect(fake.loadHardwareConfig).toHaveBeenCalledTimes(2);
    expect(screen.getByText("Checked 1 min ago")).toBeTruthy();
  });

  it("sends the owner to the payments settings when no reader is set up", async () => {
    setup(makeWorld());
    await loaded();
    fireEvent.click(within(card("Card payments")).getByRole("button", { name: "Set up in Payments" }));
    expect(screen.getByTestId("location").textContent).toBe('/payments {"tab":"settings"}');
  });

  it("keeps the defaults and no business name when the business row cannot be read", async () => {
    const world = makeWorld({ probe: { available: true, printers: ["Counter"], defaultPrinter: null }, effective: null });
    const backend = new FakeSettingsBackend();
    backend.failures.set("businesses", { message: "offline" });
    const fake = fakeDeviceServices(world, backend);
    render(
      <MemoryRouter>
        <DeviceCheckPanel userProfile={{ business_id: BUSINESS_ID }} services={fake.services} />
      </MemoryRouter>,
    );
    await loaded();
    expect(within(card("Receipt printer")).getByText("Ready to connect")).toBeTruthy();
    expect((screen.getByRole("combobox", { name: "Paper width" }) as HTMLSelectElement).value).toBe("80");
    expect(screen.getByText(/A single register can override these under Registers\.$/)).toBeTruthy();
  });
});
