// What the print manager and the hardware settings add on top of building the bytes.
// Figures are operations per second and ratios within one run; the device bridge and the
// backend are in-memory stand-ins, so only the page's own work is measured.
// Run: npx tsx bench/till/print-path.ts
import { bytesToBase64 } from "../../web/features/escpos/escpos";
import { buildReceiptEscPos, type ReceiptData } from "../../web/features/escpos/receipt-layout";
import type { DeviceBridge } from "../../web/features/till/bridges/device-bridge";
import { DEFAULT_HARDWARE_CONFIG, createHardwareConfigStore } from "../../web/features/till/hardware-config";
import { createPrintManager } from "../../web/features/till/print-manager";
import { FakeBackend, MemoryStorage } from "../../web/features/till/testing/fake-backend";

const receipt: ReceiptData = {
  id: "5f0c6a0e-8d1b-4c35-9a51-0c1f2b7e9d42",
  invoice_number: "INV-000042",
  created_at: "2026-03-05T14:07:59Z",
  status: "Paid",
  business: { name: "Corner Shop", address: "12 Market Street, Springfield", phone: "555-0100" },
  staff: { full_name: "Cashier 1" },
  customer: { name: "Walk-in Customer" },
  items: Array.from({ length: 12 }, (_, index) => ({ name: `Item ${index + 1}`, quantity: 1, unit_price: 2.5, total_amount: 2.5 })),
  subtotal: 30,
  tax_amount: 2.4,
  total_amount: 32.4,
  payments: [{ payment_mode: "cash", amount: 32.4 }],
};
const config = { ...DEFAULT_HARDWARE_CONFIG, print_mode: "device_server" as const, cash_drawer: true };

let sink = 0;
const device: DeviceBridge = {
  name: "native",
  configureSecurity: async () => undefined,
  invalidate: () => undefined,
  isAvailable: async () => true,
  listPrinters: async () => [],
  getDefaultPrinter: async () => null,
  printRaw: async (_printer, data) => {
    sink += data.length;
  },
  openCashDrawer: async () => undefined,
};
const backend = new FakeBackend();
const manager = createPrintManager({
  isNativeShell: () => true,
  nativeBridge: device,
  qzTrayBridge: device,
  browserBridge: { name: "browser", print: () => undefined },
  backend: () => backend,
  security: {},
  logError: () => undefined,
});

backend.rows("businesses").push({ id: "b-1", settings: { hardware: config } });
backend.rows("pos_terminals").push({ id: "t-1", business_id: "b-1", name: "Register 1", device_config: { paper_width: 58 } });
const storage = new MemoryStorage();
storage.setItem("korvane_pos_terminal::b-1", "t-1");
const store = createHardwareConfigStore({ backend: () => backend, storage: () => storage, now: () => Date.now() });

async function rate(name: string, run: () => unknown | Promise<unknown>, millis = 1500): Promise<number> {
  for (let i = 0; i < 200; i++) await run();
  let count = 0;
  const start = performance.now();
  let now = start;
  while (now - start < millis) {
    for (let i = 0; i < 100; i++) await run();
    count += 100;
    now = performance.now();
  }
  const perSecond = (count * 1000) / (now - start);
  console.log(`${name.padEnd(44)} ${Math.round(perSecond).toString().padStart(9)} /s`);
  return perSecond;
}

const floor = await rate("bytes + base64 (floor)", () => {
  sink += bytesToBase64(buildReceiptEscPos(receipt, { paperWidth: 80, openDrawer: true, cut: true })).length;
});
const silent = await rate("printReceipt, silent, no audit", () => manager.printReceipt({ data: receipt, config }));
const audited = await rate("printReceipt, silent, audit row", () => {
  backend.requests.length = 0;
  backend.rows("print_job_history").length = 0;
  return manager.printReceipt({ data: receipt, config, audit: { businessId: "b-1" } });
});
const cached = await rate("loadHardwareConfig, cache hit", () => store.loadHardwareConfig("b-1"));
const forced = await rate("loadHardwareConfig, forced read", () => {
  backend.requests.length = 0;
  return store.loadHardwareConfig("b-1", { force: true });
});

console.log(`printReceipt / floor: silent ${(silent / floor).toFixed(2)}, with audit ${(audited / floor).toFixed(2)}`);
console.log(`cache hit / forced read: ${(cached / forced).toFixed(1)}x`);
if (sink < 0) console.log(sink);
