// Cost of keeping a sale on the device while the backend is out of reach, by how many
// sales already wait in the queue. The queue is one local-storage text per business that
// is read, extended, written back and read back for every sale, so the cost and the
// stored size grow with the queue; this shows by how much. Figures are ratios within one
// run; the storage is an in-memory stand-in with the browser's two bytes per character.
// Run: npx tsx bench/pos/offline-queue.ts
import type { KeyValueStorage } from "../../web/shared/data/backend-client";
import { enqueueSale } from "../../web/features/register/offline-sale-queue";
import { saleArguments } from "../../web/features/register/pos-sale-service";
import { saleTotals, toSaleLine } from "../../web/features/register/sale-math";

const lines = Array.from({ length: 8 }, (_, index) => toSaleLine({ name: `Item ${index + 1}`, quantity: 1, price: 2.5, taxRate: 8 }));
const args = saleArguments({
  businessId: "5f0c6a0e-8d1b-4c35-9a51-0c1f2b7e9d42",
  storeId: "0b7e3c55-2f7e-4a43-8c8e-6f1c2d3b4a5e",
  userId: null,
  view: { items: lines, method: "cash", payments: [{ payment_mode: "cash", amount: 21.6 }], change: 0, total_amount: 21.6 },
  totals: saleTotals(lines),
  idempotencyKey: "unused",
});

function storage(): KeyValueStorage & { bytes(): number } {
  const data = new Map<string, string>();
  return {
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
    removeItem: (k) => void data.delete(k),
    bytes: () => [...data.values()].reduce((sum, text) => sum + text.length * 2, 0),
  };
}

const now = new Date("2026-03-05T14:07:59Z");
let counter = 0;

function measure(waiting: number): { perSecond: number; bytes: number } {
  const store = storage();
  for (let i = 0; i < waiting; i++) enqueueSale(store, "b1", `pre-${i}`, args, now);
  const snapshot = store.getItem("korvane_offline_sales::b1") ?? "[]";
  const rounds = waiting >= 1000 ? 50 : waiting >= 100 ? 300 : 3000;
  let elapsed = 0n;
  for (let i = 0; i < rounds; i++) {
    // Back to the same queue before each sale, outside the timing.
    store.setItem("korvane_offline_sales::b1", snapshot);
    const start = process.hrtime.bigint();
    enqueueSale(store, "b1", `k-${counter++}`, args, now);
    elapsed += process.hrtime.bigint() - start;
  }
  return { perSecond: rounds / (Number(elapsed) / 1e9), bytes: store.bytes() };
}

const sizes = [0, 10, 100, 1000];
const results = sizes.map((waiting) => ({ waiting, ...measure(waiting) }));
const base = results[0]?.perSecond ?? 1;
console.log("sales already queued | sales kept per second | relative to an empty queue | queue text (UTF-16) afterwards");
for (const { waiting, perSecond, bytes } of results) {
  console.log(
    `${String(waiting).padStart(20)} | ${perSecond.toFixed(0).padStart(22)} | ${(perSecond / base).toFixed(4).padStart(27)} | ${(bytes / 1024).toFixed(0)} KiB`,
  );
}
