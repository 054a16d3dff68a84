// The offline queue against the local backend through the real supabase-js client: sales
// kept while the backend is stopped are saved once it is back, with gapless numbers and
// no duplicates, and a sale whose answer was lost is saved once.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { SupabaseClient } from "@supabase/supabase-js";
import type { TestGateway } from "../../../backend/gateway/testing";
import { startGateway, tenant } from "../../../backend/tests/support";
import { listQueuedSales } from "./offline-sale-queue";
import { replayQueuedSales } from "./offline-sale-replay";
import { createPOSSale, type SaleBackend, type SalePayload } from "./pos-sale-service";
import { saleTotals, toSaleLine } from "./sale-math";
import { MemoryQueueStorage } from "./testing/memory-queue-storage";

let gateway: TestGateway;

beforeAll(async () => {
  gateway = await startGateway();
});

afterAll(async () => {
  await gateway?.stop();
});

function payload(businessId: string, storeId: string, item: string, key: string): SalePayload {
  const items = [toSaleLine({ name: item, quantity: 1, price: 4, taxRate: 0 })];
  return {
    businessId,
    storeId,
    userId: null,
    view: { items, method: "cash", payments: [{ payment_mode: "cash", amount: 4 }], change: 0, total_amount: 4 },
    totals: saleTotals(items),
    idempotencyKey: key,
  };
}

async function invoicesOf(businessId: string) {
  return gateway.sql<{ invoice_number: string; idempotency_key: string; name: string }>(
    `select i.invoice_number, i.idempotency_key, l.name from invoices i join invoice_items l on l.invoice_id = i.id
      where i.business_id = $1 order by i.invoice_number`,
    [businessId],
  );
}

/** The backend saves the sale, but its answer never reaches the till. */
function answerLost(client: SupabaseClient): SaleBackend {
  return {
    async rpc(name, args) {
      await client.rpc(name, args);
      throw new TypeError("fetch failed");
    },
  };
}

describe("sales kept on the device while the backend is away", () => {
  it("are saved once the backend is back: three invoices, gapless, no duplicates, an empty queue", async () => {
    const { client, business } = await tenant(gateway, "Offline Shop");
    const backend = client as unknown as SaleBackend;
    const storage = new MemoryQueueStorage();
    const port = Number(new URL(gateway.url).port);

    await gateway.gateway.close();
    try {
      for (const [index, item] of ["Tea", "Scone", "Jam"].entries()) {
        const outcome = await createPOSSale(payload(business.id, business.storeId, item, `stopped-${index}`), { backend, storage });
        expect(outcome.kind).toBe("queued");
      }
      // While it is still away, a replay keeps every sale.
      expect(await replayQueuedSales(business.id, { backend, storage })).toMatchObject({ sent: 0, unreachable: true });
    } finally {
      await gateway.gateway.listen(port);
    }
    expect(listQueuedSales(storage, business.id).sales).toHaveLength(3);

    expect(await replayQueuedSales(business.id, { backend, storage })).toEqual({ sent: 3, refused: 0, unreachable: false });
    // A second replay (another tab, a late online event) finds nothing more to send.
    expect(await replayQueuedSales(business.id, { backend, storage })).toEqual({ sent: 0, refused: 0, unreachable: false });
    expect(listQueuedSales(storage, business.id).sales).toEqual([]);
    expect(await invoicesOf(business.id)).toEqual([
      { invoice_number: "INV-000001", idempotency_key: "stopped-0", name: "Tea" },
      { invoice_number: "INV-000002", idempotency_key: "stopped-1", name: "Scone" },
      { invoice_number: "INV-000003", idempotency_key: "stopped-2", name: "Jam" },
    ]);
  });

  it("saves a sale once when its first answer was lost, and once when a replay's answer was lost", async () => {
    const { client, business } = await tenant(gateway, "Lossy Shop");
    const backend = client as unknown as SaleBackend;
    const storage = new MemoryQueueStorage();

    const first = await createPOSSale(payload(business.id, business.storeId, "Tea", "lost-1"), { backend: answerLost(client), storage });
    expect(first.kind).toBe("queued");
    expect(await replayQueuedSales(business.id, { backend, storage })).toMatchObject({ sent: 1 });

    await createPOSSale(payload(business.id, business.storeId, "Scone", "lost-2"), { backend: answerLost(client), storage });
    expect(await replayQueuedSales(business.id, { backend: answerLost(client), storage })).toMatchObject({ sent: 0, unreachable: true });
    expect(await replayQueuedSales(business.id, { backend, storage })).toMatchObject({ sent: 1 });

    expect(listQueuedSales(storage, business.id).sales).toEqual([]);
    expect(await invoicesOf(business.id)).toEqual([
      { invoice_number: "INV-000001", idempotency_key: "lost-1", name: "Tea" },
      { invoice_number: "INV-000002", idempotency_key: "lost-2", name: "Scone" },
    ]);
  });
});
