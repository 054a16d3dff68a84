// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createNetworkStatus } from "@/shared/network/network-status";
import { enqueueSale, listQueuedSales, saleEntryKey } from "./offline-sale-queue";
import { formatReceiptDate } from "@/features/escpos/receipt-date";
import { OfflineSalesStatus } from "./offline-sales-status";
import type { SaleBackend } from "./pos-sale-service";
import { MemoryQueueStorage } from "./testing/memory-queue-storage";
import { useOfflineSales, type OfflineSalesDeps } from "./use-offline-sales";

/** The status as the register shows it, with the view (and the sending) it owns. */
function OfflineSales({ businessId, deps }: { businessId: string; deps: Partial<OfflineSalesDeps> }) {
  return <OfflineSalesStatus view={useOfflineSales(businessId, deps)} />;
}

type Answer = Awaited<ReturnType<SaleBackend["rpc"]>>;
const down: Answer = { data: null, error: { message: "TypeError: fetch failed" }, status: 0 };
const saved: Answer = { data: { id: "inv", invoice_number: "INV-000001", total_amount: 1 }, error: null, status: 200 };

function setUp(count: number) {
  const storage = new MemoryQueueStorage();
  for (let i = 1; i <= count; i++) {
    enqueueSale(storage, "b1", `k${i}`, { p_total_amount: i }, new Date(Date.UTC(2026, 2, 5, 10, i)), `OFFLINE-${i}`);
  }
  let answer: Answer = down;
  const rpc = vi.fn(async (_name: string, _args: Record<string, unknown>) => answer);
  // The network status's light request answers whenever the sale procedure would reach the backend.
  const check = vi.fn(async () => answer !== down);
  const network = createNetworkStatus(false, undefined, { check });
  const setAnswer = (next: Answer) => {
    answer = next;
  };
  return { storage, network, rpc, check, setAnswer };
}

const flush = () => act(async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
});

describe("the sales waiting on this device", () => {
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("asks the backend when the register opens, keeps counting them while it is away, and sends them when the connection returns", async () => {
    vi.useFakeTimers();
    const { storage, network, rpc, check, setAnswer } = setUp(3);
    render(<OfflineSales businessId="b1" deps={{ backend: { rpc }, storage: () => storage, network }} />);
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(check).toHaveBeenCalledTimes(1);
    expect(rpc).not.toHaveBeenCalled();
    expect(screen.getByRole("status").textContent).toBe("3 sales kept on this device wait to be sent.");

    setAnswer(saved);
    act(() => network.set("online"));
    await flush();
    expect(rpc).toHaveBeenCalledTimes(3);
    expect(listQueuedSales(storage, "b1").sales).toEqual([]);
    expect(screen.queryByLabelText("Sales kept on this device")).toBeNull();
  });

  it("names each sale the backend refused with its reason, keeps it, and tries again every 30 s", async () => {
    vi.useFakeTimers();
    const { storage, network, rpc, setAnswer } = setUp(1);
    network.set("online");
    setAnswer({ data: null, error: { message: "Store not found.", code: "22023" }, status: 400 });
    render(<OfflineSales businessId="b1" deps={{ backend: { rpc }, storage: () => storage, network, retryMs: 30_000 }} />);
    await flush();
    expect(screen.getByRole("status").textContent).toBe("1 sale kept on this device waits to be sent.");
    expect(screen.getByText("OFFLINE-1: Store not found.")).toBeTruthy();

    setAnswer(saved);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(30_000);
    });
    await flush();
    expect(rpc).toHaveBeenCalledTimes(2);
    expect(screen.queryByText("OFFLINE-1: Store not found.")).toBeNull();
  });

  it("lists each kept sale of this business with its receipt number and the time it was sold, and sends no other business's", async () => {
    const { storage, network, rpc } = setUp(0);
    network.set("online");
    // The time shown is the sale's own, not the moment the entry was written.
    enqueueSale(storage, "b1", "k1", { p_created_at: "2026-03-05T10:01:00.000Z" }, new Date("2026-03-05T10:09:00.000Z"), "OFFLINE-1");
    enqueueSale(storage, "b2", "other", { p_created_at: "2026-03-05T10:02:00.000Z" }, new Date("2026-03-05T10:02:00.000Z"), "OFFLINE-2");
    render(<OfflineSales businessId="b1" deps={{ backend: { rpc }, storage: () => storage, network }} />);
    await flush();
    expect(screen.getByRole("status").textContent).toBe("1 sale kept on this device waits to be sent.");
    const listed = screen.getByRole("list", { name: "Kept sales" }).textContent;
    expect(listed).toBe("OFFLINE-1, sold " + formatReceiptDate("2026-03-05T10:01:00.000Z"));
    expect(listed).not.toBe("OFFLINE-1, sold " + formatReceiptDate("2026-03-05T10:09:00.000Z"));
    expect(rpc.mock.calls.map(([, args]) => (args as Record<string, unknown>)["p_idempotency_key"])).toEqual(["k1"]);
    expect(listQueuedSales(storage, "b2").sales.map((sale) => sale.id)).toEqual(["offline_other"]);
  });

  it("shows a sale kept while it is open", async () => {
    const { storage, network, rpc } = setUp(0);
    render(<OfflineSales businessId="b1" deps={{ backend: { rpc }, storage: () => storage, network }} />);
    await flush();
    expect(screen.queryByRole("status")).toBeNull();
    act(() => void enqueueSale(storage, "b1", "new", {}, new Date(), "OFFLINE-9"));
    expect(screen.getByRole("status").textContent).toBe("1 sale kept on this device waits to be sent.");

    // Kept by another tab: this tab only hears of it through the storage event.
    const key = saleEntryKey("b1", "offline_other-tab");
    storage.data.set(key, JSON.stringify({ id: "offline_other-tab", business_id: "b1", queued_at: "2026-03-05T11:00:00.000Z", args: {}, attempts: 0 }));
    act(() => void window.dispatchEvent(new StorageEvent("storage", { key })));
    expect(screen.getByRole("status").textContent).toBe("2 sales kept on this device wait to be sent.");
    expect(rpc).not.toHaveBeenCalled();
  });
});
