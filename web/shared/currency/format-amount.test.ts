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

describe("formatAmount against Intl itself", () => {
  it("writes the same text as the en-US currency style for every currency", () => {
    let seed = 12345;
    const next = (): number => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed / 2147483648;
    };
    const mismatches: string[] = [];
    for (const { code } of CURRENCIES) {
      const intl = new Intl.NumberFormat("en-US", {
        style: "currency",
        currency: code,
        minimumFractionDigits: 2,
        maximumFractionDigits: 2,
      });
      const values = [-0, 0.005, 0.015, 1.005, 2.675, -0.004, 1e-7, 9999999999999.995, 1e13, 1e20];
      for (let i = 0; i < 2000; i++) {
        const raw = (next() - 0.5) * 10 ** Math.floor(next() * 15 - 2);
        values.push(i % 3 === 0 ? Math.round(raw * 1000) / 1000 : i % 3 === 1 ? Math.round(raw * 200) / 200 : raw);
      }
      for (const value of values) {
        if (formatAmount(value, code) !== intl.format(value)) mismatches.push(`${code} ${value}`);
      }
    }
    expect(mismatches).toEqual([]);
  });
});
