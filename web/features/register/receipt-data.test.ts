import { describe, expect, it } from "vitest";
import { buildReceiptEscPos } from "@/features/escpos/receipt-layout";
import { buildReceiptData } from "./receipt-data";
import { withExtraLines } from "./sale-extras";
import { toSaleLine } from "./sale-math";
import { offlineSaleRecord, onlineSaleRecord, type CheckoutView } from "./sale-record";

const now = new Date("2026-03-05T10:15:00.000Z");
const items = [
  toSaleLine({ name: "Coffee", quantity: 2, price: 3.5, taxRate: 10, discount: 1 }),
  toSaleLine({ name: "Muffin", quantity: 0, price: 2.25, taxRate: 0 }),
];
const business = { name: "Corner Shop", address: "1 High St", phone: "555", email: "shop@test", settings: { x: 1 } };

function view(method: CheckoutView["method"], payments: CheckoutView["payments"]): CheckoutView {
  return { items, method, payments, change: 0, total_amount: 8.85 };
}

describe("sale records", () => {
  it("online: the backend's answer, the checkout's lines, walk-in customer, no payments for one tender", () => {
    const record = onlineSaleRecord(
      { id: "inv-1", invoice_number: "INV-000007", total_amount: 8.85, status: "Paid", created_at: "2026-03-05T10:14:00Z", items: [] },
      { ...view("cash", [{ payment_mode: "cash", amount: 8.85 }]), change: 1.15 },
    );
    expect(record).toMatchObject({
      id: "inv-1",
      invoice_number: "INV-000007",
      customer: { name: "Walk-in Customer" },
      items,
      payment_method_used: "cash",
      change: 1.15,
      awaiting_payment: false,
      on_account: false,
    });
    expect(record.payments).toBeUndefined();
  });

  it("offline: queue id, OFFLINE- number from the clock, split tenders kept", () => {
    const split = [
      { payment_mode: "cash" as const, amount: 5 },
      { payment_mode: "card" as const, amount: 3.85 },
    ];
    const record = offlineSaleRecord("offline_abc", "OFFLINE-" + now.getTime(), view("split", split));
    expect(record).toMatchObject({ id: "offline_abc", invoice_number: "OFFLINE-" + now.getTime(), payments: split });
  });
});

describe("receipt data", () => {
  it("fills what the record lacks: time, status, totals from the lines, one tender of the chosen method", () => {
    const record = offlineSaleRecord("offline_abc", "OFFLINE-" + now.getTime(), view("cash", [{ payment_mode: "cash", amount: 8.85 }]));
    const receipt = buildReceiptData(record, { method: "cash", business, staffName: "Ada", now });
    expect(receipt).toMatchObject({
      id: "offline_abc",
      created_at: "2026-03-05T10:15:00.000Z",
      status: "Paid",
      // a missing quantity counts once in the subtotal
      subtotal: 9.25,
      discount_amount: 1,
      tax_amount: 0.6,
      total_amount: 8.85,
      business: { name: "Corner Shop", address: "1 High St", phone: "555", email: "shop@test" },
      staff: { full_name: "Ada" },
      payments: [{ payment_mode: "cash", amount: 8.85 }],
    });
    expect(receipt.business).not.toHaveProperty("settings");
  });

  it("keeps the record's own values and split tenders", () => {
    const split = [
      { payment_mode: "cash" as const, amount: 5 },
      { payment_mode: "card" as const, amount: 3.85 },
    ];
    const record = {
      ...onlineSaleRecord({ id: "inv-1", invoice_number: "INV-1", total_amount: 8.85, status: "Unpaid", created_at: "2026-01-01T00:00:00Z" }, view("split", split)),
      tax_amount: 0.5,
    };
    const receipt = buildReceiptData(record, { method: "split", business, now });
    expect(receipt).toMatchObject({ created_at: "2026-01-01T00:00:00Z", status: "Unpaid", tax_amount: 0.5, payments: split });
  });

  it("has no tenders when no method is known", () => {
    const record = offlineSaleRecord("offline_x", "OFFLINE-1", view("card", [{ payment_mode: "card", amount: 8.85 }]));
    expect(buildReceiptData(record, { now }).payments).toEqual([]);
  });
});

describe("tip and points on the receipt", () => {
  it("prints a Tip line and a Points redemption line of one unit each, untaxed, after the cart's lines", () => {
    const cart = [toSaleLine({ name: "Coffee", quantity: 2, price: 5, taxRate: 10 })];
    const lines = withExtraLines(cart, { tip: 2, pointsRedeemed: 3 });
    const record = offlineSaleRecord("offline_t", "OFFLINE-1", { items: lines, method: "cash", payments: [], change: 0, total_amount: 10 });
    const receipt = buildReceiptData(record, { method: "cash", now });
    expect(receipt).toMatchObject({ subtotal: 9, tax_amount: 1 });
    // Lines as printed, without the bold switches (ESC E n) in front of some of them.
    const printed = Buffer.from(buildReceiptEscPos(receipt, { paperWidth: 80 }))
      .toString("latin1")
      .split("\n")
      .map((text) => text.replace(/\x1bE[\x00\x01]/g, ""));
    const row = (name: string) => printed.find((text) => text.startsWith(name))?.replace(/ +/g, " ");
    expect(row("Coffee")).toBe("Coffee 2 10.00");
    expect(row("Tip")).toBe("Tip 1 2.00");
    expect(row("Points redemption")).toBe("Points redemption 1 -3.00");
    expect(printed.indexOf(printed.find((text) => text.startsWith("Tip")) ?? "")).toBeGreaterThan(
      printed.indexOf(printed.find((text) => text.startsWith("Coffee")) ?? ""),
    );
  });
});
