import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createNetworkStatus } from "@/shared/network/network-status";
import { enqueueSale, listQueuedSales } from "./offline-sale-queue";
import { shareKeptSalesSender, startKeptSalesSender, type KeptSalesSenderDeps } from "./kept-sales-sender";
import type { SaleBackend } from "./pos-sale-service";
import { MemoryQueueStorage } from "./testing/memory-queue-storage";

type Answer = Awaited<ReturnType<SaleBackend["rpc"]>>;
const down: Answer = { data: null, error: { message: "TypeError: Failed to fetch" }, status: 0 };
const saved: Answer = { data: { id: "inv", invoice_number: "INV-000001", total_amount: 1 }, error: null, status: 200 };

const EVERY = 3_000;
const LIMIT = 2_000;

function setUp(online: boolean, kept = 2) {
  const storage = new MemoryQueueStorage();
  for (let i = 1; i <= kept; i++) enqueueSale(storage, "b1", `k${i}`, { p_total_amount: i }, new Date(Date.UTC(2026, 2, 5, 10, i)), `OFFLINE-${i}`);
  const network = createNetworkStatus(online);
  let answer: Answer = down;
  const rpc = vi.fn(async (_name: string, _args: Record<string, unknown>) => answer);
  const signals: AbortSignal[] = [];
  // Each check answers what it is given; "hang" never answers.
  const checkAnswers: Array<boolean | "hang"> = [];
  const check = vi.fn((_businessId: string, signal: AbortSignal) => {
    signals.push(signal);
    const next = checkAnswers.shift() ?? false;
    return next === "hang" ? new Promise<boolean>(() => undefined) : Promise.resolve(next);
  });
  const deps: KeptSalesSenderDeps = {
    backend: { rpc },
    storage: () => storage,
    network,
    retryMs: 30_000,
    check,
    checkEveryMs: EVERY,
    checkLimitMs: LIMIT,
  };
  return {
    storage,
    network,
    rpc,
    check,
    signals,
    checkAnswers,
    deps,
    setAnswer: (next: Answer) => (answer = next),
  };
}

const keys = (storage: MemoryQueueStorage) => listQueuedSales(storage, "b1").sales.map((sale) => sale.args["p_idempotency_key"]);

describe("sending the sales kept on this device", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("asks a backend out of reach every few seconds, ends each ask at its limit, and sends the kept sales at its first answer", async () => {
    const { storage, network, rpc, check, signals, checkAnswers, deps, setAnswer } = setUp(false);
    checkAnswers.push("hang", false, true);
    const stop = startKeptSalesSender("b1", deps);

    await vi.advanceTimersByTimeAsync(0);
    expect(check).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(LIMIT - 1);
    expect(signals[0]?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    // Given up: ended, so it holds no connection to a backend that hangs.
    expect(signals[0]?.aborted).toBe(true);

    await vi.advanceTimersByTimeAsync(EVERY - 1);
    expect(check).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(check).toHaveBeenCalledTimes(2);
    expect(rpc).not.toHaveBeenCalled();
    expect(network.get()).toBe("offline");

    setAnswer(saved);
    await vi.advanceTimersByTimeAsync(EVERY);
    expect(check).toHaveBeenCalledTimes(3);
    expect(network.get()).toBe("online");
    expect(rpc.mock.calls.map(([, args]) => args["p_idempotency_key"])).toEqual(["k1", "k2"]);
    expect(keys(storage)).toEqual([]);

    // Online again: no more asking.
    await vi.advanceTimersByTimeAsync(10 * EVERY);
    expect(check).toHaveBeenCalledTimes(3);
    stop();
  });

  it("sends at once when online, and when a send finds the backend gone, asks until it answers", async () => {
    const { storage, network, rpc, check, checkAnswers, deps, setAnswer } = setUp(true, 1);
    const stop = startKeptSalesSender("b1", deps);
    await vi.advanceTimersByTimeAsync(0);
    expect(rpc).toHaveBeenCalledTimes(1);
    expect(network.get()).toBe("offline");
    expect(keys(storage)).toEqual(["k1"]);

    checkAnswers.push(true);
    setAnswer(saved);
    await vi.advanceTimersByTimeAsync(EVERY);
    expect(check).toHaveBeenCalledTimes(1);
    expect(rpc).toHaveBeenCalledTimes(2);
    expect(keys(storage)).toEqual([]);
    stop();
  });

  it("neither asks nor sends once stopped", async () => {
    const { network, rpc, check, deps } = setUp(false);
    const stop = startKeptSalesSender("b1", deps);
    await vi.advanceTimersByTimeAsync(0);
    stop();
    network.set("online");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(check).toHaveBeenCalledTimes(1);
    expect(rpc).not.toHaveBeenCalled();
  });

  it("runs one sender per business for all its owners, until the last lets go", async () => {
    const { rpc, check, deps } = setUp(false);
    const register = shareKeptSalesSender("b1", deps);
    const screen = shareKeptSalesSender("b1", { ...deps, check: vi.fn(async () => false) });
    await vi.advanceTimersByTimeAsync(0);
    expect(check).toHaveBeenCalledTimes(1);

    register();
    register();
    await vi.advanceTimersByTimeAsync(EVERY);
    expect(check).toHaveBeenCalledTimes(2);
    screen();
    await vi.advanceTimersByTimeAsync(10 * EVERY);
    expect(check).toHaveBeenCalledTimes(2);
    expect(rpc).not.toHaveBeenCalled();
  });
});
