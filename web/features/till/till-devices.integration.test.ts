// Hardware settings and print audit rows through the real supabase-js client, the local
// backend's gateway and its database (PostgreSQL when DATABASE_URL is set, else PGlite).
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { SupabaseClient } from "@supabase/supabase-js";
import type { TestGateway } from "../../../backend/gateway/testing";
import { startGateway, tenant } from "../../../backend/tests/support";
import type { BackendClient } from "./backend-client";
import { DEFAULT_HARDWARE_CONFIG, createHardwareConfigStore, type HardwareConfigStore } from "./hardware-config";
import { createPrintManager } from "./print-manager";
import { MemoryStorage } from "./testing/fake-backend";
import { fakeBrowserBridge, fakeDeviceBridge } from "./testing/fake-bridges";

let gateway: TestGateway;
let client: SupabaseClient;
let businessId: string;
let storeId: string;
let userId: string;
let otherBusinessId: string;

const asBackend = (supabase: SupabaseClient) => supabase as unknown as BackendClient;

beforeAll(async () => {
  gateway = await startGateway();
  const own = await tenant(gateway, "Shop A");
  client = own.client;
  businessId = own.business.id;
  storeId = own.business.storeId;
  userId = own.owner.id;
  otherBusinessId = (await tenant(gateway, "Shop B")).business.id;
});

afterAll(async () => {
  await gateway?.stop();
});

async function settingsOf(id: string): Promise<Record<string, unknown>> {
  const [row] = await gateway.sql<{ settings: Record<string, unknown> }>("select settings from businesses where id = $1", [id]);
  return row?.settings ?? {};
}

async function addTerminal(business: string, store: string | null, deviceConfig: unknown): Promise<string> {
  const [row] = await gateway.sql<{ id: string }>(
    "insert into pos_terminals (business_id, store_id, name, device_config) values ($1, $2, 'Front Till', $3) returning id::text as id",
    [business, store, JSON.stringify(deviceConfig)],
  );
  if (!row) throw new Error("no terminal");
  return row.id;
}

describe("hardware settings against the local backend", () => {
  let storage: MemoryStorage;
  let store: HardwareConfigStore;

  beforeEach(async () => {
    await gateway.sql("update businesses set settings = $1 where id = $2", [JSON.stringify({ currency_note: "Shop A" }), businessId]);
    storage = new MemoryStorage();
    store = createHardwareConfigStore({ backend: () => asBackend(client), storage: () => storage, now: () => Date.now() });
  });

  it("saves a patch into the settings document and loads it back", async () => {
    const saved = await store.saveBusinessHardware(businessId, { print_mode: "device_server", paper_width: "58", bogus: 1 } as never);
    expect(saved).toEqual({ ...DEFAULT_HARDWARE_CONFIG, print_mode: "device_server", paper_width: 58 });
    expect(await settingsOf(businessId)).toEqual({ currency_note: "Shop A", hardware: saved });

    await store.saveBusinessHardware(businessId, { cash_drawer: true });
    const loaded = await store.loadHardwareConfig(businessId);
    expect(loaded).toEqual({ config: { ...saved, cash_drawer: true }, register: null, terminalId: null, stale: false, error: null });
    expect(JSON.parse(storage.getItem(`korvane_hw_config::${businessId}`) ?? "null")).toEqual({
      config: loaded.config,
      register: null,
      terminalId: null,
    });
  });

  it("merges this device's register override over the business record", async () => {
    await store.saveBusinessHardware(businessId, { print_mode: "device_server", printer_name: "Shared", auto_print: true });
    const terminalId = await addTerminal(businessId, storeId, { printer_name: null, paper_width: 58, cash_drawer: true });
    storage.setItem(`korvane_pos_terminal::${businessId}`, terminalId);

    expect(await store.loadHardwareConfig(businessId, { force: true })).toEqual({
      config: { ...DEFAULT_HARDWARE_CONFIG, print_mode: "device_server", printer_name: "", paper_width: 58, cash_drawer: true, auto_print: true },
      register: "Front Till",
      terminalId,
      stale: false,
      error: null,
    });
  });

  it("ignores a register of another business", async () => {
    const theirs = await addTerminal(otherBusinessId, null, { printer_name: "Theirs" });
    storage.setItem(`korvane_pos_terminal::${businessId}`, theirs);
    const loaded = await store.loadHardwareConfig(businessId, { force: true });
    expect(loaded).toMatchObject({ register: null, terminalId: theirs, stale: false, error: null });
    expect(loaded.config.printer_name).toBe("");
  });

  it("keeps another settings member written between the save's read and its write", async () => {
    // The other writer acts at the worst moment: after the save has read the document.
    const racing: BackendClient = {
      from: (table) => asBackend(client).from(table),
      async rpc(name, args) {
        const other = await client.rpc("set_business_setting", {
          p_business_id: businessId,
          p_key: "customer_display",
          p_value: { theme: "dark" },
        });
        expect(other.error).toBeNull();
        return asBackend(client).rpc(name, args);
      },
    };
    const racingStore = createHardwareConfigStore({ backend: () => racing, storage: () => storage, now: () => Date.now() });

    const saved = await racingStore.saveBusinessHardware(businessId, { auto_print: true });

    expect(await settingsOf(businessId)).toEqual({
      currency_note: "Shop A",
      customer_display: { theme: "dark" },
      hardware: saved,
    });
  });

  it("refuses to save the settings of another business with the backend's message", async () => {
    await expect(store.saveBusinessHardware(otherBusinessId, { auto_print: true })).rejects.toThrow(/\S/);
    expect((await settingsOf(otherBusinessId)).hardware).toBeUndefined();
  });
});

describe("print audit rows against the local backend", () => {
  async function auditRows() {
    return gateway.sql<Record<string, unknown>>(
      "select business_id::text, printer_id, invoice_id::text, status, template_type, created_by::text from print_job_history where business_id = $1 order by status desc",
      [businessId],
    );
  }

  async function eventually<T>(read: () => Promise<T>, done: (value: T) => boolean): Promise<T> {
    for (let attempt = 0; attempt < 100; attempt++) {
      const value = await read();
      if (done(value)) return value;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return read();
  }

  it("writes a success and a failed row, and logs a refused one", async () => {
    const device = fakeDeviceBridge("native");
    const logError = vi.fn();
    const manager = createPrintManager({
      isNativeShell: () => true,
      nativeBridge: device,
      qzTrayBridge: fakeDeviceBridge("qz_tray"),
      browserBridge: fakeBrowserBridge(),
      backend: () => asBackend(client),
      security: {},
      logError,
    });
    // An audit row may name only an invoice of its own business: a sale of the shop.
    const sale = await client.rpc("create_pos_sale", {
      p_business_id: businessId,
      p_store_id: storeId,
      p_items: [{ name: "Tea", quantity: 1, unit_price: 2 }],
      p_total_amount: 2,
    });
    const invoice = sale.data as { id: string } | null;
    const request = {
      data: { invoice_number: "INV-000001", total_amount: 2, payments: [{ payment_mode: "cash", amount: 2 }] },
      config: { ...DEFAULT_HARDWARE_CONFIG, print_mode: "device_server" as const },
      template: { template_type: "thermal_58" },
      audit: { businessId, invoiceId: invoice?.id ?? null, userId },
    };

    expect(await manager.printReceipt(request)).toEqual({ ok: true, driver: "native" });
    device.failure = "printer is offline";
    expect(await manager.printReceipt({ ...request, template: null, audit: { businessId } })).toMatchObject({ fallback: true });

    const rows = await eventually(auditRows, (found) => found.length === 2);
    expect(rows).toEqual([
      { business_id: businessId, printer_id: null, invoice_id: invoice?.id, status: "success", template_type: "thermal_58", created_by: userId },
      // The database records the signed-in caller, also when the page names nobody.
      { business_id: businessId, printer_id: null, invoice_id: null, status: "failed", template_type: "thermal_receipt", created_by: userId },
    ]);

    // Row-level security refuses a row for another business; only the log hears of it.
    await manager.printReceipt({ ...request, audit: { businessId: otherBusinessId } });
    await eventually(async () => logError.mock.calls.length, (count) => count > 0);
    expect(logError).toHaveBeenCalledWith("Failed to log print job", expect.objectContaining({ message: expect.any(String) }));
  });
});
