// Cost of keeping a sale on the device while the backend is out of reach, by how many
// sales already wait in the queue. Each sale is its own local-storage entry, written and
// read back alone, so keeping one should cost the same however many wait; this shows
// whether it does. Figures are ratios within one run; the storage is an in-memory
// stand-in with the browser's two bytes per character.
// Run: npx tsx bench/pos/offline-queue.ts
import { enqueueSale, saleEntryKey, type QueueStorage } from "../../web/features/register/offline-sale-queue";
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

function storage(): QueueStorage & { bytes(): number } {
  const data = new Map<string, string>();
  return {
    get length() {
      return data.size;
    },
    key: (index) => [...data.keys()][index] ?? null,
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
  const bytes = store.bytes();
  const rounds = 3000;
  let elapsed = 0n;
  for (let i = 0; i < rounds; i++) {
    const key = `k-${counter++}`;
    const start = process.hrtime.bigint();
    enqueueSale(store, "b1", key, args, now);
    elapsed += process.hrtime.bigint() - start;
    // Back to the same queue before the next sale, outside the timing.
    store.removeItem(saleEntryKey("b1", "offline_" + key));
  }
  return { perSecond: rounds / (Number(elapsed) / 1e9), bytes };
}

// One untimed pass first, so the first size is not the one that pays for warming up.
measure(0);
const sizes = [0, 10, 100, 1000];
const results = sizes.map((waiting) => ({ waiting, ...measure(waiting) }));
const base = results[0]?.perSecond ?? 1;
console.log("sales already queued | sales kept per second | relative to an empty queue | queue entries (UTF-16) in all");
for (const { waiting, perSecond, bytes } of results) {
  console.log(
    `${String(waiting).padStart(20)} | ${perSecond.toFixed(0).padStart(22)} | ${(perSecond / base).toFixed(4).padStart(27)} | ${(bytes / 1024).toFixed(0)} KiB`,
  );
}
