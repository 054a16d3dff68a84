import { describe, expect, it } from "vitest";
import { lineTotal, planTender, roundMoney, saleTotals, toSaleLine } from "./sale-math";

describe("money", () => {
  it.each([
    [1.005, 1.01],
    [2.675, 2.68],
    [0.125, 0.13],
    [-0.125, -0.12],
    [10, 10],
    [NaN, 0],
  ])("rounds %s to %s", (value, rounded) => {
    expect(roundMoney(value)).toBe(rounded);
  });

  it.each([
    [3, 1.1, 0, 3.3],
    [1, 5, 7, 0],
    [0.455, 12.99, 0, 5.91],
  ])("line %s × %s less %s is %s", (quantity, price, discount, total) => {
    expect(lineTotal(quantity, price, discount)).toBe(total);
  });
});

describe("sale totals", () => {
  it("adds tax on top of the discounted lines", () => {
    const lines = [
      toSaleLine({ name: "Coffee", quantity: 2, price: 3.5, taxRate: 10, discount: 1 }),
      toSaleLine({ name: "Muffin", quantity: 1, price: 2.25, taxRate: 0 }),
    ];
    expect(lines[0]?.total_amount).toBe(6);
    expect(saleTotals(lines)).toEqual({ subtotal: 9.25, discount_amount: 1, tax_amount: 0.6, total_amount: 8.85 });
  });
});

describe("tenders", () => {
  it.each([
    ["cash with change", { method: "cash", cashReceived: 20 }, [["cash", 12.5]], 7.5],
    ["exact cash", { method: "cash" }, [["cash", 12.5]], 0],
    ["card", { method: "card" }, [["card", 12.5]], 0],
    ["split", { method: "split", splitCash: 5 }, [["cash", 5], ["card", 7.5]], 0],
  ] as const)("%s", (_name, tender, payments, change) => {
    const plan = planTender(12.5, tender);
    expect(plan).toEqual({
      ok: true,
      payments: payments.map(([payment_mode, amount]) => ({ payment_mode, amount })),
      change,
    });
  });

  it.each([
    ["too little cash", { method: "cash", cashReceived: 10 }],
    ["split without cash", { method: "split" }],
    ["split cash covering everything", { method: "split", splitCash: 12.5 }],
  ] as const)("refuses %s", (_name, tender) => {
    expect(planTender(12.5, tender).ok).toBe(false);
  });
});
