// The register override editor and the device check panel's hardware save through the
// real supabase-js client, the local backend's gateway and its database.
//
// The gateway runs in this process and needs Node's own globals, so the screens get a
// document of their own (installed before Testing Library loads) instead of the jsdom
// test environment.
import { uninstallDocument } from "./testing/install-document";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { SupabaseClient } from "@supabase/supabase-js";
import { createElement } from "react";
import { MemoryRouter } from "react-router-dom";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { TestGateway } from "../../../backend/gateway/testing";
import { startGateway, tenant } from "../../../backend/tests/support";
import type { BackendClient } from "@/features/till/backend-client";
import { createHardwareConfigStore } from "@/features/till/hardware-config";
import { MemoryStorage } from "@/features/till/testing/fake-backend";
import { DeviceCheckPanel } from "./device-check-panel";
import type { SettingsBackend } from "./settings-backend";
import { TerminalHardwarePanel } from "./terminal-hardware-panel";
import { fakeDeviceServices, makeWorld } from "./testing/fake-device-services";

let gateway: TestGateway;
let client: SupabaseClient;
let businessId: string;
let otherBusinessId: string;

beforeAll(async () => {
  gateway = await startGateway();
  const own = await tenant(gateway, "Shop A");
  client = own.client;
  businessId = own.business.id;
  // Only its rows are needed: a second signed-in client would be a second auth client in
  // this document, which supabase-js warns against.
  otherBusinessId = (await gateway.createBusiness({ name: "Shop B", settings: { currency_note: "Shop B" } })).id;
});

afterAll(async () => {
  await gateway?.stop();
  uninstallDocument();
});

afterEach(cleanup);

async function addTerminal(business: string, deviceConfig: unknown): Promise<string> {
  const [row] = await gateway.sql<{ id: string }>(
    "insert into pos_terminals (business_id, name, device_config) values ($1, 'Front Till', $2) returning id::text as id",
    [business, JSON.stringify(deviceConfig)],
  );
  if (!row) throw new Error("no terminal");
  return row.id;
}

async function terminal(id: string): Promise<{ device_config: unknown; updated_at: string }> {
  const [row] = await gateway.sql<{ device_config: unknown; updated_at: string }>(
    "select device_config, updated_at::text as updated_at from pos_terminals where id = $1",
    [id],
  );
  if (!row) throw new Error("no terminal");
  return row;
}

describe("device settings against the local backend", () => {
  it("writes a register's override by id and business, and never another business's row", async () => {
    const ownId = await addTerminal(businessId, { print_mode: "device_server", printer_name: "Old", card_mode: "standalone" });
    const theirsId = await addTerminal(otherBusinessId, { print_mode: "browser" });
    const invalidate = vi.fn();
    const toast = vi.fn();
    const services = {
      backend: () => client as unknown as SettingsBackend,
      printManager: {
        probe: async () => ({ available: true, printers: ["Counter"], defaultPrinter: null }),
        printTestPage: async () => ({ ok: true as const }),
        bridgeName: () => "qz_tray" as const,
      },
      invalidateHardwareConfig: invalidate,
      toast,
      now: () => new Date("2026-03-01T10:00:00.000Z"),
    };

    render(createElement(TerminalHardwarePanel, { terminal: { id: ownId, name: "Front Till", device_config: { print_mode: "device_server", printer_name: "Old" } }, businessId, services }));
    const select = screen.getByRole("combobox", { name: "Printer" });
    await screen.findByText(/Connected via QZ Tray/);
    fireEvent.change(select, { target: { value: "Counter" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith({ title: "Hardware override saved for Front Till." }));
    expect(invalidate).toHaveBeenCalledWith(businessId);
    const saved = await terminal(ownId);
    expect(saved.device_config).toEqual({ print_mode: "device_server", printer_name: "Counter", paper_width: 80, cash_drawer: false, auto_print: false });
    // The database dates the update itself, whatever time the page sends.
    expect(Math.abs(new Date(saved.updated_at).getTime() - Date.now())).toBeLessThan(60_000);
    cleanup();

    // Another business's register with the editor pointed at it: the update matches no row.
    render(createElement(TerminalHardwarePanel, { terminal: { id: theirsId, name: "Theirs", device_config: {} }, businessId, services }));
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(toast).toHaveBeenCalledTimes(2));
    expect((await terminal(theirsId)).device_config).toEqual({ print_mode: "browser" });
  });

  it("saves one hardware setting from the panel and keeps the rest of the settings document", async () => {
    await gateway.sql("update businesses set settings = $1 where id = $2", [
      JSON.stringify({ variable_measure: { enabled: false }, hardware: { printer_name: "Counter", print_mode: "device_server" } }),
      businessId,
    ]);
    const storage = new MemoryStorage();
    const store = createHardwareConfigStore({ backend: () => client as unknown as BackendClient, storage: () => storage, now: () => Date.now() });
    const fake = fakeDeviceServices(makeWorld());
    const services = {
      ...fake.services,
      backend: () => client as unknown as SettingsBackend,
      loadHardwareConfig: store.loadHardwareConfig,
      saveBusinessHardware: store.saveBusinessHardware,
    };

    render(createElement(MemoryRouter, null, createElement(DeviceCheckPanel, { userProfile: { business_id: businessId }, services })));
    const drawer = await screen.findByRole("article", { name: "Cash drawer" });
    fireEvent.click(within(drawer).getByRole("switch", { name: "Open cash drawer on cash sales" }));
    await waitFor(() => expect(fake.toast).toHaveBeenCalledWith({ title: "Cash drawer enabled." }));

    const [row] = await gateway.sql<{ settings: Record<string, unknown> }>("select settings from businesses where id = $1", [businessId]);
    expect(row?.settings).toEqual({
      variable_measure: { enabled: false },
      hardware: {
        print_mode: "device_server",
        printer_name: "Counter",
        paper_width: 80,
        cash_drawer: true,
        auto_print: false,
        card_mode: "integrated",
        card_machine_label: "",
      },
    });
    await waitFor(() => expect(within(drawer).getByText("Needs the receipt printer connected on this computer.")).toBeTruthy());
  });
});
