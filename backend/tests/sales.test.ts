// create_pos_sale: invoice numbers per business without gaps or duplicates under
// concurrent sales, and one invoice per idempotency key.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { TestGateway } from "../gateway/testing";
import { signedInClient, startGateway, tenant } from "./support";

let gateway: TestGateway;
let a: Awaited<ReturnType<typeof tenant>>;

beforeAll(async () => {
  gateway = await startGateway();
  a = await tenant(gateway, "Shop A");
});

afterAll(async () => {
  await gateway?.stop();
});

function sale(overrides: Record<string, unknown> = {}) {
  return {
    p_business_id: a.business.id,
    p_store_id: a.business.storeId,
    p_items: [
      { name: "Coffee", sku: "C1", quantity: 2, unit_price: 3.5, discount: 1 },
      { name: "Tip", quantity: 1, unit_price: 2, total_amount: 2 },
    ],
    p_total_amount: 8,
    p_payment_method: "cash",
    ...overrides,
  };
}

describe("create_pos_sale", () => {
  it("saves the sale with its lines in order and answers its id and number", async () => {
    const { data, error } = await a.client.rpc("create_pos_sale", sale({ p_idempotency_key: "first" }));
    expect(error).toBeNull();
    expect(data).toMatchObject({
      invoice_number: "INV-000001",
      total_amount: 8,
      status: "Paid",
      items: [
        { name: "Coffee", sku: "C1", quantity: 2, unit_price: 3.5, discount: 1, total_amount: 6 },
        { name: "Tip", quantity: 1, unit_price: 2, total_amount: 2 },
      ],
    });
    const stored = await a.client.from("invoices").select("invoice_number, created_by").eq("id", data.id).single();
    expect(stored.data).toEqual({ invoice_number: "INV-000001", created_by: a.owner.id });
  });

  it("answers the first sale again for a repeated idempotency key", async () => {
    const first = await a.client.rpc("create_pos_sale", sale({ p_idempotency_key: "retry-me" }));
    const again = await a.client.rpc("create_pos_sale", sale({ p_idempotency_key: "retry-me", p_total_amount: 99 }));
    expect(again.data).toEqual(first.data);
    const [row] = await gateway.sql<{ n: number }>("select count(*)::int as n from invoices where idempotency_key = 'retry-me'");
    expect(row?.n).toBe(1);
  });

  it("allots numbers without gaps or duplicates under concurrent sales, also when some fail", async () => {
    const cashier = await gateway.createUser({ businessId: a.business.id, role: "staff" });
    const second = await signedInClient(gateway, cashier);
    const [before] = await gateway.sql<{ n: number }>("select count(*)::int as n from invoices where business_id = $1", [a.business.id]);

    const attempts = Array.from({ length: 24 }, (_, index) => {
      const client = index % 2 === 0 ? a.client : second;
      // Every sixth sale is refused by the invoice status check after its number was taken.
      const status = index % 6 === 5 ? "Bogus" : "Paid";
      return client.rpc("create_pos_sale", sale({ p_status: status, p_idempotency_key: `concurrent-${index}` }));
    });
    const answers = await Promise.all(attempts);
    const failed = answers.filter((answer) => answer.error);
    expect(failed.map((answer) => answer.error?.code)).toEqual(Array(4).fill("23514"));

    const numbers = await gateway.sql<{ invoice_number: string }>(
      "select invoice_number from invoices where business_id = $1 order by invoice_number",
      [a.business.id],
    );
    const expected = Array.from({ length: (before?.n ?? 0) + 20 }, (_, index) => `INV-${String(index + 1).padStart(6, "0")}`);
    expect(numbers.map((row) => row.invoice_number)).toEqual(expected);
  });

  it("numbers each business on its own", async () => {
    const b = await tenant(gateway, "Shop B");
    const { data } = await b.client.rpc("create_pos_sale", {
      p_business_id: b.business.id,
      p_store_id: b.business.storeId,
      p_items: [{ name: "Tea", quantity: 1, unit_price: 2 }],
      p_total_amount: 2,
    });
    expect(data.invoice_number).toBe("INV-000001");
  });

  it.each([
    ["no lines", { p_items: [] }, "A sale needs at least one line."],
    ["a line that is not an object", { p_items: [1] }, "Each sale line must be a JSON object."],
    ["a store of another business", { p_store_id: "00000000-0000-0000-0000-000000000009" }, "Store not found."],
  ])("refuses %s", async (_, overrides, message) => {
    const { error } = await a.client.rpc("create_pos_sale", sale(overrides));
    expect(error).toMatchObject({ code: "22023", message });
  });
});
