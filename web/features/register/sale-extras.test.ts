import { describe, expect, it } from "vitest";
import { findCurrency } from "@/shared/currency/format-amount";
import { readTip, withExtraLines } from "./sale-extras";
import { saleTotals, toSaleLine } from "./sale-math";

const cart = [toSaleLine({ name: "Coffee", quantity: 2, price: 5, taxRate: 10 })];

describe("tip and points lines", () => {
  it.each([
    ["neither", {}, []],
    ["a tip", { tip: 2.5 }, [{ name: "Tip", quantity: 1, unit_price: 2.5, total_amount: 2.5, tax_rate: 0, discount: 0, sku: null }]],
    ["a points redemption", { pointsRedeemed: 3 }, [{ name: "Points redemption", quantity: 1, unit_price: -3, total_amount: -3, tax_rate: 0 }]],
    ["both, tip first", { tip: 1, pointsRedeemed: 0.5 }, [{ name: "Tip", total_amount: 1 }, { name: "Points redemption", total_amount: -0.5 }]],
    ["zero amounts", { tip: 0, pointsRedeemed: 0 }, []],
  ])("after the cart lines: %s", (_name, extras, expected) => {
    const lines = withExtraLines(cart, extras);
    expect(lines[0]).toBe(cart[0]);
    expect(lines.slice(1)).toMatchObject(expected);
    expect(lines).toHaveLength(1 + expected.length);
  });

  it("moves the total by the tip and the redeemed amount, with no tax on either", () => {
    // 10.00 + 1.00 tax + 2.00 tip − 4.00 points
    expect(saleTotals(withExtraLines(cart, { tip: 2, pointsRedeemed: 4 }))).toMatchObject({ tax_amount: 1, total_amount: 9 });
  });

  it.each([
    ["", { tip: 0 }],
    ["0", { tip: 0 }],
    [" $1.25 ", { tip: 1.25 }],
    ["1.255", { error: "Tip: enter an amount such as 20.00." }],
    ["-1", { error: "Tip: enter an amount such as 20.00." }],
    ["abc", { error: "Tip: enter an amount such as 20.00." }],
  ])("reads the typed tip %j", (text, expected) => {
    expect(readTip(text, findCurrency("USD"))).toEqual(expected);
  });
});
