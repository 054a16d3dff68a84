import { describe, expect, it } from "vitest";
import { findCurrency } from "./format-amount";
import { parseAmount, readAmountField } from "./parse-amount";

const USD = findCurrency("USD");
const SUCH_AS = "Cash received: enter an amount such as 20.00.";
const AT_MOST = "Cash received: enter an amount of at most $999,999,999,999.99.";

describe("readAmountField", () => {
  it.each([
    ["20.00", { amount: 20 }],
    ["$20", { amount: 20 }],
    [" $ 4.50 ", { amount: 4.5 }],
    ["4.5", { amount: 4.5 }],
    ["4.", { amount: 4 }],
    [".50", { amount: 0.5 }],
    ["0", { amount: 0 }],
    ["99999999999", { amount: 99_999_999_999 }],
    ["999999999999.99", { amount: 999_999_999_999.99 }],
    ["1000000000000", { error: AT_MOST }],
    ["9".repeat(400), { error: AT_MOST }],
    ["20,00", { error: SUCH_AS }],
    ["4,50", { error: SUCH_AS }],
    ["1,000.00", { error: SUCH_AS }],
    ["1e9", { error: SUCH_AS }],
    ["1e3", { error: SUCH_AS }],
    ["0x10", { error: SUCH_AS }],
    ["0.001", { error: SUCH_AS }],
    ["NaN", { error: SUCH_AS }],
    ["Infinity", { error: SUCH_AS }],
    ["-1", { error: SUCH_AS }],
    ["+1", { error: SUCH_AS }],
    ["\u20ac20", { error: SUCH_AS }],
    ["20$", { error: SUCH_AS }],
    ["$", { error: SUCH_AS }],
    [".", { error: SUCH_AS }],
    ["", { error: SUCH_AS }],
  ])("%j", (text, expected) => {
    expect(readAmountField("Cash received", text, USD)).toEqual(expected);
  });

  it("stands an empty field for the amount it is given", () => {
    expect(readAmountField("Tip", "  ", USD, 0)).toEqual({ amount: 0 });
  });

  it.each([
    ["JPY", "\u00a51200", { ok: true, amount: 1200 }],
    ["JPY", "12.5", { ok: false, problem: "form" }],
    ["AED", "aed 7.25", { ok: true, amount: 7.25 }],
    ["EUR", "\u20ac3.10", { ok: true, amount: 3.1 }],
  ])("follows the currency: %s %j", (code, text, expected) => {
    expect(parseAmount(text, findCurrency(code))).toEqual(expected);
  });

  it("gives the example in the currency's own decimals", () => {
    expect(readAmountField("Price", "x", findCurrency("JPY"))).toEqual({ error: "Price: enter an amount such as 20." });
  });
});
