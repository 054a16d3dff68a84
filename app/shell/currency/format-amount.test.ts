import { describe, expect, it } from "vitest";
import { CURRENCIES, findCurrency, formatAmount } from "./format-amount";

describe("formatAmount", () => {
  it.each([
    [1234.5, "USD", "$1,234.50"],
    [-5, "USD", "-$5.00"],
    [0, "USD", "$0.00"],
    [1.005, "USD", "$1.01"],
    ["12.5", "USD", "$12.50"],
    [1234.5, "EUR", "\u20ac1,234.50"],
    [1234.5, "INR", "\u20b91,234.50"],
    [1234.5, "GBP", "\u00a31,234.50"],
    [1234.5, "AED", "AED\u00a01,234.50"],
    [1234, "JPY", "\u00a51,234.00"],
    [1234.5, "XYZ", "$1,234.50"],
    [1234.5, null, "$1,234.50"],
    [1234.5, undefined, "$1,234.50"],
  ])("%j in %s is %j", (amount, code, expected) => {
    expect(formatAmount(amount, code)).toBe(expected);
  });

  it.each([[null], [undefined], [""], ["abc"], [Number.NaN], [{}], [true]])("gives no text for %j", (amount) => {
    expect(formatAmount(amount, "USD")).toBe("");
  });
});

describe("CURRENCIES", () => {
  it("holds 15 distinct currencies, each with a currency style, the US dollar first", () => {
    const codes = CURRENCIES.map((c) => c.code);
    expect(new Set(codes).size).toBe(15);
    expect(codes[0]).toBe("USD");
    for (const code of codes) {
      expect(formatAmount(1, code)).toMatch(/1\.00$/);
      expect(findCurrency(code).code).toBe(code);
    }
  });
});
