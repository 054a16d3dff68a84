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
const RETRY = 30_000;

function setUp(online: boolean, kept = 2) {
  const storage = new MemoryQueueStorage();
  for (let i = 1; i <= kept; i++) enqueueSale(storage, "b1", `k${i}`, { p_total_amount: i }, new Date(Date.UTC(2026, 2, 5, 10, i)), `OFFLINE-${i}`);
  // Each check of the network status answers what it is given; "hang" never answers.
  const checkAnswers: Array<boolean | "hang"> = [];
  const check = vi.fn((_signal: AbortSignal) => {
    const next = checkAnswers.shift() ?? false;
    return next === "hang" ? new Promise<boolean>(() => undefined) : Promise.resolve(next);
  });
  const network = createNetworkStatus(online, undefined, { check, everyMs: EVERY, limitMs: LIMIT });
  let answer: Answer = down;
  const rpc = vi.fn(async (_name: string, _args: Record<string, unknown>) => answer);
  const deps: KeptSalesSenderDeps = { backend: { rpc }, storage: () => storage, network, retryMs: RETRY };
  return {
    storage,
    network,
    rpc,
    check,
    checkAnswers,
    deps,
    setAnswer: (next: Answer) => (answer = next),
  };
}

const keys = (storage: MemoryQueueStorage) => listQueuedSales(storage, "b1").sales.map((sale) => sale.args["p_idempotency_key"]);

describe("sending the sales kept on this device", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("sends the kept sales as soon as the network status finds the backend answering again", async () => {
    const { storage, network, rpc, check, checkAnswers, deps, setAnswer } = setUp(false);
    checkAnswers.push("hang", false, true);
    const stop = startKeptSalesSender("b1", deps);

    // Its listening has the network status ask at once, then every few seconds.
    await vi.advanceTimersByTimeAsync(0);
    expect(check).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(LIMIT + EVERY);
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

  it("sends at once when online, and when a send finds the backend gone, sends again once it is found back", async () => {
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

  it("sends nothing while the page is offline, the 30 s retry included, however long that lasts", async () => {
    const { network, rpc, check, deps } = setUp(false);
    const stop = startKeptSalesSender("b1", deps);
    await vi.advanceTimersByTimeAsync(3 * RETRY + 1_000);
    expect(network.get()).toBe("offline");
    expect(check.mock.calls.length).toBeGreaterThan(10);
    expect(rpc).not.toHaveBeenCalled();
    stop();
  });

  it("sends the sales still waiting again every 30 s while online", async () => {
    const { rpc, deps, setAnswer } = setUp(true, 1);
    setAnswer({ data: null, error: { message: "Store closed", code: "P0001" }, status: 400 });
    const stop = startKeptSalesSender("b1", deps);
    await vi.advanceTimersByTimeAsync(0);
    expect(rpc).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(RETRY - 1);
    expect(rpc).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(rpc).toHaveBeenCalledTimes(2);
    stop();
  });

  it("sends nothing once stopped, and its network status stops asking", async () => {
    const { network, rpc, check, deps } = setUp(false);
    const stop = startKeptSalesSender("b1", deps);
    await vi.advanceTimersByTimeAsync(0);
    stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(check).toHaveBeenCalledTimes(1);
    network.set("online");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(rpc).not.toHaveBeenCalled();
  });

  it("runs one sender per business for all its owners, until the last lets go", async () => {
    const { network, rpc, deps, setAnswer } = setUp(false);
    const register = shareKeptSalesSender("b1", deps);
    const screen = shareKeptSalesSender("b1", { ...deps, backend: { rpc: vi.fn(async () => saved) } });
    register();
    register();
    setAnswer(saved);
    network.set("online");
    await vi.advanceTimersByTimeAsync(0);
    // The first owner's dependencies, and one send for the two owners.
    expect(rpc).toHaveBeenCalledTimes(2);
    screen();
    network.set("offline");
    network.set("online");
    await vi.advanceTimersByTimeAsync(10 * RETRY);
    expect(rpc).toHaveBeenCalledTimes(2);
  });
});
