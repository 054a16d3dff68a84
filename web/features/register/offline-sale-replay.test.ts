import { describe, expect, it, vi } from "vitest";
import { enqueueSale, LEGACY_QUEUE_KEY_PREFIX, listQueuedSales, saleEntryKey } from "./offline-sale-queue";
import { replayQueuedSales } from "./offline-sale-replay";
import type { SaleBackend } from "./pos-sale-service";
import { MemoryQueueStorage } from "./testing/memory-queue-storage";

type Answer = Awaited<ReturnType<SaleBackend["rpc"]>>;
const down: Answer = { data: null, error: { message: "TypeError: fetch failed" }, status: 0 };
const refused: Answer = { data: null, error: { message: "Store not found.", code: "22023" }, status: 400 };
const saved = (n: number): Answer => ({ data: { id: `inv-${n}`, invoice_number: `INV-00000${n}`, total_amount: 1 }, error: null, status: 200 });

function keep(storage: MemoryQueueStorage, key: string, minute: number) {
  enqueueSale(storage, "b1", key, { p_business_id: "b1", p_total_amount: minute }, new Date(Date.UTC(2026, 2, 5, 10, minute)), `OFFLINE-${minute}`);
}

function backend(...answers: Answer[]) {
  return { rpc: vi.fn(async (_name: string, _args: Record<string, unknown>) => answers.shift() ?? down) };
}

const keysSent = (server: ReturnType<typeof backend>) => server.rpc.mock.calls.map(([, args]) => args["p_idempotency_key"]);

describe("replaying the sales kept on this device", () => {
  it("sends them oldest first with the keys they were first tried with, and empties the queue", async () => {
    const storage = new MemoryQueueStorage();
    keep(storage, "k-late", 9);
    keep(storage, "k-early", 1);
    keep(storage, "k-mid", 5);
    const server = backend(saved(1), saved(2), saved(3));
    const onReachability = vi.fn();
    expect(await replayQueuedSales("b1", { backend: server, storage, onReachability })).toEqual({ sent: 3, refused: 0, unreachable: false });
    expect(keysSent(server)).toEqual(["k-early", "k-mid", "k-late"]);
    expect(listQueuedSales(storage, "b1").sales).toEqual([]);
    expect(onReachability).toHaveBeenLastCalledWith(true);
  });

  it("stops at the first sale that cannot reach the backend and keeps it and the rest", async () => {
    const storage = new MemoryQueueStorage();
    keep(storage, "a", 1);
    keep(storage, "b", 2);
    keep(storage, "c", 3);
    const server = backend(saved(1), down);
    const onReachability = vi.fn();
    expect(await replayQueuedSales("b1", { backend: server, storage, onReachability })).toEqual({ sent: 1, refused: 0, unreachable: true });
    expect(server.rpc).toHaveBeenCalledTimes(2);
    expect(listQueuedSales(storage, "b1").sales).toMatchObject([
      { id: "offline_b", attempts: 1, last_error: null },
      { id: "offline_c", attempts: 0 },
    ]);
    expect(onReachability).toHaveBeenCalledWith(false);
  });

  it("keeps a refused sale with the backend's reason and goes on with the next", async () => {
    const storage = new MemoryQueueStorage();
    keep(storage, "a", 1);
    keep(storage, "b", 2);
    const server = backend(refused, saved(2));
    expect(await replayQueuedSales("b1", { backend: server, storage })).toEqual({ sent: 1, refused: 1, unreachable: false });
    expect(listQueuedSales(storage, "b1").sales).toEqual([
      expect.objectContaining({ id: "offline_a", attempts: 1, last_error: "Store not found.", invoice_number: "OFFLINE-1" }),
    ]);
  });

  it("reports an entry that is not a sale as damaged and leaves it in place", async () => {
    const storage = new MemoryQueueStorage();
    keep(storage, "a", 1);
    const stray = saleEntryKey("b1", "offline_stray");
    storage.setItem(stray, JSON.stringify({ id: "offline_stray", note: "no sale here" }));
    const server = backend(saved(1));
    expect(await replayQueuedSales("b1", { backend: server, storage })).toEqual({ sent: 1, refused: 0, unreachable: false });
    expect(keysSent(server)).toEqual(["a"]);
    expect(listQueuedSales(storage, "b1")).toEqual({ sales: [], damaged: [stray] });
    expect(storage.getItem(stray)).not.toBeNull();
  });

  it("sends each sale once when replays are asked for at the same time", async () => {
    const storage = new MemoryQueueStorage();
    keep(storage, "a", 1);
    keep(storage, "b", 2);
    const server = backend(saved(1), saved(2));
    const [first, second] = await Promise.all([
      replayQueuedSales("b1", { backend: server, storage }),
      replayQueuedSales("b1", { backend: server, storage }),
    ]);
    expect(second).toBe(first);
    expect(server.rpc).toHaveBeenCalledTimes(2);
  });

  it("takes over the sales an earlier build kept in one list", async () => {
    const storage = new MemoryQueueStorage();
    const legacy = [
      { id: "offline_old-1", business_id: "b1", queued_at: "2026-03-01T00:00:00.000Z", args: { p_idempotency_key: "old-1" }, attempts: 0 },
      { id: "offline_old-2", business_id: "b1", queued_at: "2026-03-02T00:00:00.000Z", args: { p_idempotency_key: "old-2" }, attempts: 0 },
    ];
    storage.setItem(LEGACY_QUEUE_KEY_PREFIX + "b1", JSON.stringify(legacy));
    const server = backend(saved(1), down);
    await replayQueuedSales("b1", { backend: server, storage });
    expect(keysSent(server)).toEqual(["old-1", "old-2"]);
    expect(storage.getItem(LEGACY_QUEUE_KEY_PREFIX + "b1")).toBeNull();
    expect(listQueuedSales(storage, "b1").sales.map((sale) => sale.id)).toEqual(["offline_old-2"]);
  });
});
