// create_pos_sale: invoice numbers per business without gaps or duplicates under
// concurrent sales, and one invoice per idempotency key.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { TestGateway } from "../gateway/testing";
import { signedInClient, startGateway, tenant } from "./support";

let gateway: TestGateway;
let a: Awaited<ReturnType<typeof tenant>>;

// Set-up bound for "never hangs", with room for a machine busy with other builds.
beforeAll(async () => {
  gateway = await startGateway();
  a = await tenant(gateway, "Shop A");
}, 180_000);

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

  describe("a sale sent later from the device", () => {
    let shiftId = "";
    let closedShiftId = "";
    const shiftOpened = "2026-03-02T09:00:00.000Z";
    const shiftClosed = "2026-03-02T17:00:00.000Z";

    beforeAll(async () => {
      const registers = await gateway.sql<{ id: string }>(
        "insert into pos_terminals (business_id, store_id, name) values ($1, $2, 'Offline till'), ($1, $2, 'Closed till') returning id::text as id",
        [a.business.id, a.business.storeId],
      );
      const [open, closed] = await Promise.all(
        registers.map((register) => a.client.rpc("open_pos_session", { p_business_id: a.business.id, p_terminal_id: register.id })),
      );
      shiftId = open!.data.id;
      closedShiftId = closed!.data.id;
      await gateway.sql("update pos_sessions set opened_at = $1 where id in ($2, $3)", [shiftOpened, shiftId, closedShiftId]);
      await gateway.sql("update pos_sessions set status = 'closed', closed_at = $1 where id = $2", [shiftClosed, closedShiftId]);
    });

    const inFuture = () => new Date(Date.now() + 3_600_000).toISOString();
    const savedNow = (sentAt: number) => sentAt;
    it.each([
      ["keeps its own time within its shift", () => ({ p_created_at: "2026-03-02T12:59:00.000Z", p_session_id: shiftId }), () => "2026-03-02T12:59:00.000Z"],
      ["keeps its own time within its closed shift", () => ({ p_created_at: "2026-03-02T16:59:00.000Z", p_session_id: closedShiftId }), () => "2026-03-02T16:59:00.000Z"],
      ["is never older than its shift", () => ({ p_created_at: "2026-03-01T23:00:00.000Z", p_session_id: shiftId }), () => shiftOpened],
      ["is never older than its shift, also from before the common era", () => ({ p_created_at: "4714-11-24 00:00:00+00 BC", p_session_id: shiftId }), () => shiftOpened],
      ["is never later than its shift's close", () => ({ p_created_at: "2026-03-03T10:00:00.000Z", p_session_id: closedShiftId }), () => shiftClosed],
      ["is never later than its shift's close, also from the future", () => ({ p_created_at: inFuture(), p_session_id: closedShiftId }), () => shiftClosed],
      ["is never in the future, also in an open shift", () => ({ p_created_at: inFuture(), p_session_id: shiftId }), savedNow],
      // Without a shift there is nothing to bound a device's time by: the sale is dated when it is saved.
      ["takes the time it is saved when it names no shift", () => ({ p_created_at: "2026-03-02T12:59:00.000Z" }), savedNow],
      ["takes the time it is saved when it names no shift, for 1970", () => ({ p_created_at: "1970-01-01T00:00:00.000Z" }), savedNow],
      ["takes the time it is saved when it names no shift, for the year 1", () => ({ p_created_at: "0001-01-01T00:00:00.000Z" }), savedNow],
      ["takes the time it is saved when it names no shift, for 4714 BC", () => ({ p_created_at: "4714-11-24 00:00:00+00 BC" }), savedNow],
      ["takes the time it is saved when it names no shift, for the future", () => ({ p_created_at: inFuture() }), savedNow],
      ["takes the time it is saved without a time of its own", () => ({}), savedNow],
      ["takes the time it is saved without a time of its own, in an open shift", () => ({ p_session_id: shiftId }), savedNow],
      // The shift ended before the sale was sent: it is dated at the shift's close, not after it.
      ["is never later than its shift's close without a time of its own", () => ({ p_session_id: closedShiftId }), () => shiftClosed],
    ])("%s", async (_, overrides, expected) => {
      const sentAt = Date.now();
      const offlineNumber = `OFFLINE-${sentAt}`;
      const { data, error } = await a.client.rpc("create_pos_sale", sale({ p_offline_number: offlineNumber, ...overrides() }));
      expect(error).toBeNull();
      const [row] = await gateway.sql<{ created_at: Date; offline_number: string }>(
        "select created_at, offline_number from invoices where id = $1",
        [data.id],
      );
      const want = expected(sentAt);
      if (typeof want === "string") expect(row?.created_at.toISOString()).toBe(want);
      // Saved "now": between sending and the answer.
      else expect(Math.abs((row?.created_at.getTime() ?? 0) - want)).toBeLessThan(5_000);
      expect(new Date(data.created_at).getTime()).toBe(row?.created_at.getTime());
      expect({ answered: data.offline_number, stored: row?.offline_number }).toEqual({ answered: offlineNumber, stored: offlineNumber });
    });

    it("answers the first invoice, with its time and offline number, to a retry", async () => {
      const first = await a.client.rpc(
        "create_pos_sale",
        sale({ p_idempotency_key: "offline-retry", p_created_at: "2026-03-02T10:00:00Z", p_session_id: shiftId, p_offline_number: "OFFLINE-1" }),
      );
      const again = await a.client.rpc(
        "create_pos_sale",
        sale({ p_idempotency_key: "offline-retry", p_created_at: "2026-03-02T11:00:00Z", p_session_id: shiftId, p_offline_number: "OFFLINE-2" }),
      );
      expect(first.error).toBeNull();
      expect(again.data).toEqual(first.data);
      expect(again.data.offline_number).toBe("OFFLINE-1");
      expect(new Date(again.data.created_at).toISOString()).toBe("2026-03-02T10:00:00.000Z");
      const read = await a.client.from("invoices").select("offline_number").eq("id", first.data.id).single();
      expect(read.data).toEqual({ offline_number: "OFFLINE-1" });
    });

    it("gives a sale saved by a first try the device gave up on the offline number its kept copy carries", async () => {
      const first = await a.client.rpc("create_pos_sale", sale({ p_idempotency_key: "late-answer" }));
      const kept = await a.client.rpc(
        "create_pos_sale",
        sale({ p_idempotency_key: "late-answer", p_created_at: "2026-03-02T10:00:00Z", p_offline_number: "OFFLINE-7" }),
      );
      expect(first.error).toBeNull();
      expect(first.data.offline_number).toBeNull();
      expect(kept.data).toEqual({ ...first.data, offline_number: "OFFLINE-7" });
      const count = await a.client.from("invoices").select("id", { count: "exact", head: true }).eq("idempotency_key", "late-answer");
      expect(count.count).toBe(1);
    });
  });

  it("takes a sale at the bounds: 1000 lines, 100 payments, a key of 200 characters, each payment method, amounts as numbers and as plain decimal text", async () => {
    const methods = ["cash", "card", "qr", "gift_card", "store_credit", "bank_transfer", "upi", "invoice", "gateway"];
    const payments = Array.from({ length: 100 }, (_, index) => ({ payment_mode: methods[index % methods.length], amount: index % 2 ? "0.50" : 0 }));
    const { data, error } = await a.client.rpc(
      "create_pos_sale",
      sale({
        p_items: Array.from({ length: 1000 }, (_, index) => ({ name: `Item ${index + 1}`, quantity: "1.5", unit_price: index === 0 ? "-2.25" : 0 })),
        p_total_amount: "-3.38",
        p_payment_method: "split",
        p_payments: payments,
        p_idempotency_key: "k".repeat(200),
      }),
    );
    expect(error).toBeNull();
    expect(data.items).toHaveLength(1000);
    expect(data.items[0]).toMatchObject({ name: "Item 1", quantity: 1.5, unit_price: -2.25 });
    const [row] = await gateway.sql<{ total_amount: string; payments: unknown[] }>("select total_amount::text, payments from invoices where id = $1", [data.id]);
    expect(row).toEqual({ total_amount: "-3.38", payments });
  });

  const everyMethod = "cash, card, qr, gift_card, store_credit, bank_transfer, upi, invoice, gateway";
  let otherBusiness = { id: "", storeId: "" };
  beforeAll(async () => {
    otherBusiness = await gateway.createBusiness({ name: "Shop C" });
  });
  it.each([
    ["no lines", { p_items: [] }, "A sale needs at least one line."],
    ["a line that is not an object", { p_items: [1] }, "Each sale line must be a JSON object."],
    ["more than 1000 lines", { p_items: Array(1001).fill({ name: "Tea", quantity: 1, unit_price: 1 }) }, "A sale can have at most 1000 lines; this one has 1001."],
    ["330 000 empty lines", { p_items: Array(330_000).fill({}) }, "A sale can have at most 1000 lines; this one has 330000."],
    ["a store that does not exist", { p_store_id: "00000000-0000-0000-0000-000000000009" }, "Store not found."],
    ["a store of another business", () => ({ p_store_id: otherBusiness.storeId }), "Store not found."],
    ["an offline number longer than 64 characters", { p_offline_number: `OFFLINE-${"9".repeat(60)}` }, "The offline number must be 1 to 64 characters."],
    ["an empty idempotency key", { p_idempotency_key: "" }, "The idempotency key must be 1 to 200 characters."],
    ["an idempotency key of 201 characters", { p_idempotency_key: "k".repeat(201) }, "The idempotency key must be 1 to 200 characters."],
    ["an idempotency key of 3000 characters", { p_idempotency_key: "k".repeat(3000) }, "The idempotency key must be 1 to 200 characters."],
    ["an unknown payment method of the sale", { p_payment_method: "bitcoin" }, `Unknown payment method. A sale is paid by one of: ${everyMethod}, split.`],
    ["a payment of an unknown method", { p_payments: [{ payment_mode: "cash", amount: 4 }, { payment_mode: "bitcoin", amount: 4 }] }, `Payment 2: unknown payment method. A payment is one of: ${everyMethod}.`],
    ["a payment of a method in capitals", { p_payments: [{ payment_mode: "CASH", amount: 8 }] }, `Payment 1: unknown payment method. A payment is one of: ${everyMethod}.`],
    ["a payment without a method", { p_payments: [{ amount: 8 }] }, `Payment 1: unknown payment method. A payment is one of: ${everyMethod}.`],
    ["a tender named split", { p_payments: [{ payment_mode: "split", amount: 8 }] }, `Payment 1: unknown payment method. A payment is one of: ${everyMethod}.`],
    ["payments that are not a list", { p_payments: { payment_mode: "cash", amount: 8 } }, "p_payments must be a list of payments."],
    ["a payment that is not an object", { p_payments: ["cash"] }, "Payment 1: each payment must be a JSON object."],
    ["a payment without an amount", { p_payments: [{ payment_mode: "cash" }] }, "Payment 1: the amount is missing."],
    ["a payment with a null amount", { p_payments: [{ payment_mode: "cash", amount: null }] }, "Payment 1: the amount is missing."],
    ["more than 100 payments", { p_payments: Array(101).fill({ payment_mode: "cash", amount: 0 }) }, "A sale can have at most 100 payments."],
  ])("refuses %s", async (_, overrides, message) => {
    const count = async () => (await gateway.sql<{ n: number }>("select count(*)::int as n from invoices"))[0]?.n;
    const before = await count();
    const { error, status } = await a.client.rpc("create_pos_sale", sale(typeof overrides === "function" ? overrides() : overrides));
    expect({ status, code: error?.code, message: error?.message }).toEqual({ status: 400, code: "22023", message });
    expect(await count()).toBe(before);
  });
});
