import { describe, expect, it, vi } from "vitest";
import { listQueuedSales, saleEntryKey } from "./offline-sale-queue";
import { createPOSSale, SAVE_TIME_LIMIT_MS, type SaleBackend, type SalePayload } from "./pos-sale-service";
import { saleTotals, toSaleLine } from "./sale-math";
import { MemoryQueueStorage } from "./testing/memory-queue-storage";

const memoryStorage = () => new MemoryQueueStorage();

const items = [toSaleLine({ name: "Coffee", quantity: 2, price: 3.5, taxRate: 10 })];
const payload: SalePayload = {
  businessId: "b1",
  storeId: "s1",
  userId: "u1",
  view: { items, method: "cash", payments: [{ payment_mode: "cash", amount: 7.7 }], change: 0, total_amount: 7.7 },
  totals: saleTotals(items),
  idempotencyKey: "key-1",
};
const now = new Date("2026-03-05T10:00:00Z");
const saved = { id: "inv-1", invoice_number: "INV-000001", total_amount: 7.7, status: "Paid", created_at: "2026-03-05T10:00:00Z", items: [] };

type Answer = Awaited<ReturnType<SaleBackend["rpc"]>>;
function backend(...answers: Array<Answer | Error>) {
  const rpc = vi.fn(async (_name: string, _args: Record<string, unknown>): Promise<Answer> => {
    const next = answers.shift();
    if (next === undefined) throw new Error("no more answers");
    if (next instanceof Error) throw next;
    return next;
  });
  return { rpc };
}
const networkDown: Answer = { data: null, error: { message: "TypeError: Failed to fetch", code: "" }, status: 0 };

describe("saving a sale", () => {
  it("sends the lines, totals, tenders and key, and answers the online record", async () => {
    const server = backend({ data: saved, error: null, status: 200 });
    const outcome = await createPOSSale(payload, { backend: server, storage: memoryStorage(), now: () => now });
    expect(outcome).toMatchObject({ kind: "saved", record: { id: "inv-1", invoice_number: "INV-000001" } });
    expect(server.rpc).toHaveBeenCalledWith("create_pos_sale", expect.objectContaining({
      p_business_id: "b1",
      p_store_id: "s1",
      p_total_amount: 7.7,
      p_tax_amount: 0.7,
      p_payment_method: "cash",
      p_payments: [{ payment_mode: "cash", amount: 7.7 }],
      p_customer_name: "Walk-in Customer",
      p_idempotency_key: "key-1",
    }));
  });

  it("retries a serialization failure or deadlock with the same key, three attempts in all", async () => {
    const conflict = (code: string): Answer => ({ data: null, error: { message: "conflict", code }, status: 409 });
    const server = backend(conflict("40001"), conflict("40P01"), { data: saved, error: null, status: 200 });
    const outcome = await createPOSSale(payload, { backend: server, storage: memoryStorage() });
    expect(outcome.kind).toBe("saved");
    const keys = server.rpc.mock.calls.map(([, args]) => args["p_idempotency_key"]);
    expect(keys).toEqual(["key-1", "key-1", "key-1"]);

    const stubborn = backend(conflict("40001"), conflict("40001"), conflict("40001"), { data: saved, error: null });
    expect(await createPOSSale(payload, { backend: stubborn, storage: memoryStorage() })).toEqual({ kind: "failed", message: "conflict" });
    expect(stubborn.rpc).toHaveBeenCalledTimes(3);
  });

  it("reports a refusal of the backend without queueing it", async () => {
    const storage = memoryStorage();
    const server = backend({ data: null, error: { message: "permission denied", code: "42501" }, status: 403 });
    expect(await createPOSSale(payload, { backend: server, storage })).toEqual({ kind: "failed", message: "permission denied" });
    expect(storage.data.size).toBe(0);
  });

  it.each([
    ["a fetch failure", networkDown],
    ["a thrown request", new Error("socket hang up")],
  ])("queues the sale on the device after %s and answers the offline record", async (_name, failure) => {
    const storage = memoryStorage();
    const onUnreachable = vi.fn();
    const outcome = await createPOSSale(payload, { backend: backend(failure), storage, now: () => now, onUnreachable });
    expect(outcome).toMatchObject({
      kind: "queued",
      record: { id: "offline_key-1", invoice_number: "OFFLINE-" + now.getTime(), total_amount: 7.7, offline: true, change: 0 },
    });
    expect(onUnreachable).toHaveBeenCalled();
    const [queued] = listQueuedSales(storage, "b1").sales;
    expect(queued).toMatchObject({
      id: "offline_key-1",
      invoice_number: "OFFLINE-" + now.getTime(),
      args: { p_idempotency_key: "key-1", p_total_amount: 7.7 },
    });
  });

  it("keeps the sale on the device with its first key, its time and its receipt number when the backend takes it and never answers", async () => {
    vi.useFakeTimers();
    try {
      const storage = memoryStorage();
      const silent = { rpc: vi.fn(() => new Promise<Answer>(() => undefined)) };
      const onUnreachable = vi.fn();
      let outcome: Awaited<ReturnType<typeof createPOSSale>> | null = null;
      void createPOSSale(payload, { backend: silent, storage, now: () => now, onUnreachable }).then((o) => (outcome = o));
      await vi.advanceTimersByTimeAsync(SAVE_TIME_LIMIT_MS - 1);
      expect(outcome).toBeNull();
      await vi.advanceTimersByTimeAsync(1);
      expect(outcome).toMatchObject({ kind: "queued", record: { id: "offline_key-1", invoice_number: "OFFLINE-" + now.getTime(), offline: true } });
      expect(onUnreachable).toHaveBeenCalled();
      expect(listQueuedSales(storage, "b1").sales).toMatchObject([
        {
          queued_at: now.toISOString(),
          args: { p_idempotency_key: "key-1", p_created_at: now.toISOString(), p_offline_number: "OFFLINE-" + now.getTime() },
        },
      ]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("sends the moment the sale was completed with the shift on every try, taken before the wait on a clock that moves on", async () => {
    vi.useFakeTimers({ now: now.getTime() });
    try {
      const storage = memoryStorage();
      const silent = { rpc: vi.fn((_name: string, _args: Record<string, unknown>) => new Promise<Answer>(() => undefined)) };
      const pending = createPOSSale({ ...payload, sessionId: "shift-1" }, { backend: silent, storage, now: () => new Date() });
      await vi.advanceTimersByTimeAsync(SAVE_TIME_LIMIT_MS);
      expect((await pending).kind).toBe("queued");
      // The try the backend took in (and may commit late) and the kept copy carry the same time.
      expect(silent.rpc.mock.calls[0]?.[1]).toMatchObject({ p_session_id: "shift-1", p_created_at: now.toISOString() });
      expect(listQueuedSales(storage, "b1").sales[0]?.args).toMatchObject({ p_session_id: "shift-1", p_created_at: now.toISOString() });
    } finally {
      vi.useRealTimers();
    }
  });

  it("sends no time without a shift: the backend dates such a sale itself", async () => {
    const server = backend({ data: saved, error: null, status: 200 });
    await createPOSSale(payload, { backend: server, storage: memoryStorage(), now: () => now });
    expect(server.rpc.mock.calls[0]?.[1]).not.toHaveProperty("p_created_at");
  });

  it("keeps a sale on the device at once, with its own key, time and number, while the backend is known to be out of reach", async () => {
    const storage = memoryStorage();
    const server = backend({ data: saved, error: null, status: 200 });
    const outcome = await createPOSSale(
      { ...payload, idempotencyKey: "key-7", sessionId: "shift-1" },
      { backend: server, storage, now: () => now, keepAtOnce: () => true },
    );
    expect(outcome).toMatchObject({ kind: "queued", record: { id: "offline_key-7", invoice_number: "OFFLINE-" + now.getTime() } });
    expect(server.rpc).not.toHaveBeenCalled();
    expect(listQueuedSales(storage, "b1").sales[0]?.args).toMatchObject({
      p_idempotency_key: "key-7",
      p_session_id: "shift-1",
      p_created_at: now.toISOString(),
      p_offline_number: "OFFLINE-" + now.getTime(),
    });
  });

  it("tries the backend after all when the device cannot keep a sale while the backend is held out of reach", async () => {
    const server = backend({ data: saved, error: null, status: 200 });
    const outcome = await createPOSSale(payload, { backend: server, storage: null, now: () => now, keepAtOnce: () => true });
    expect(outcome).toMatchObject({ kind: "saved", record: { id: "inv-1" } });
    expect(server.rpc).toHaveBeenCalledTimes(1);
  });

  it("keeps earlier queued sales and does not queue the same sale twice", async () => {
    const storage = memoryStorage();
    const later = new Date(now.getTime() + 60_000);
    await createPOSSale(payload, { backend: backend(networkDown), storage, now: () => now });
    await createPOSSale({ ...payload, idempotencyKey: "key-2" }, { backend: backend(networkDown), storage, now: () => now });
    await createPOSSale(payload, { backend: backend(networkDown), storage, now: () => later });
    const kept = listQueuedSales(storage, "b1").sales;
    expect(kept.map((s) => s.id)).toEqual(["offline_key-1", "offline_key-2"]);
    // The first copy stays whole: its receipt number and time are those on the paper.
    expect(kept[0]).toMatchObject({
      invoice_number: "OFFLINE-" + now.getTime(),
      queued_at: now.toISOString(),
      args: { p_created_at: now.toISOString(), p_offline_number: "OFFLINE-" + now.getTime() },
    });
  });

  it("keeps a sale by writing its own entry only, however many wait", async () => {
    const storage = memoryStorage();
    for (let i = 0; i < 50; i++) {
      await createPOSSale({ ...payload, idempotencyKey: `old-${i}` }, { backend: backend(networkDown), storage });
    }
    storage.reads = [];
    storage.writes = [];
    await createPOSSale({ ...payload, idempotencyKey: "new" }, { backend: backend(networkDown), storage });
    const own = saleEntryKey("b1", "offline_new");
    expect(storage.writes).toEqual([own]);
    expect(new Set(storage.reads)).toEqual(new Set([own]));
  });

  it("keeps a new sale beside a damaged older list, and leaves that list as it is", async () => {
    const storage = memoryStorage();
    storage.setItem("korvane_offline_sales::b1", '{"damaged"');
    expect((await createPOSSale(payload, { backend: backend(networkDown), storage })).kind).toBe("queued");
    expect(storage.getItem("korvane_offline_sales::b1")).toBe('{"damaged"');
    expect(listQueuedSales(storage, "b1")).toMatchObject({ sales: [{ id: "offline_key-1" }], damaged: ["korvane_offline_sales::b1"] });
  });

  it.each([
    ["storage refuses the write", () => {
      const s = memoryStorage();
      s.setItem = () => {
        throw new DOMException("full", "QuotaExceededError");
      };
      return s;
    }],
    ["storage accepts the write and drops it", () => {
      const s = memoryStorage();
      s.setItem = () => undefined;
      return s;
    }],
    ["no storage at all", () => null],
  ])("fails loudly, never silently, when %s", async (_name, makeStorage) => {
    const storage = makeStorage();
    const outcome = await createPOSSale(payload, { backend: backend(networkDown), storage });
    expect(outcome.kind).toBe("failed");
    expect(outcome.kind === "failed" && outcome.message).toMatch(/^The backend cannot be reached and /);
  });
});
