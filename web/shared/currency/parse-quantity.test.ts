import { describe, expect, it } from "vitest";
import { readQuantityField, readTaxRateField } from "./parse-quantity";

const QUANTITY_FORM = { error: "Line 1 quantity: enter a quantity such as 1 or 2.5." };
const QUANTITY_LIMIT = { error: "Line 1 quantity: enter a quantity of at most 99,999,999,999.999." };
const RATE = { error: "Line 1 tax rate: enter a rate from 0 to 100, such as 7.5." };

describe("readQuantityField", () => {
  it.each([
    ["2", { quantity: 2 }],
    [" 2", { quantity: 2 }],
    ["2.5", { quantity: 2.5 }],
    ["1.125", { quantity: 1.125 }],
    [".5", { quantity: 0.5 }],
    ["3.", { quantity: 3 }],
    ["0.001", { quantity: 0.001 }],
    ["99999999999.999", { quantity: 99_999_999_999.999 }],
    ["100000000000", QUANTITY_LIMIT],
    ["9".repeat(400), QUANTITY_LIMIT],
    ["0x10", QUANTITY_FORM],
    ["1e3", QUANTITY_FORM],
    ["1_000", QUANTITY_FORM],
    ["1,000", QUANTITY_FORM],
    ["2,5", QUANTITY_FORM],
    ["-1", QUANTITY_FORM],
    ["+1", QUANTITY_FORM],
    ["0", QUANTITY_FORM],
    ["0.000", QUANTITY_FORM],
    ["1.2345", QUANTITY_FORM],
    ["NaN", QUANTITY_FORM],
    ["Infinity", QUANTITY_FORM],
    ["1 000", QUANTITY_FORM],
    [".", QUANTITY_FORM],
    ["", QUANTITY_FORM],
  ])("%j", (text, expected) => {
    expect(readQuantityField("Line 1 quantity", text)).toEqual(expected);
  });
});

describe("readTaxRateField", () => {
  it.each([
    ["", { taxRate: 0 }],
    ["  ", { taxRate: 0 }],
    ["0", { taxRate: 0 }],
    ["7.5", { taxRate: 7.5 }],
    [" 19.25 ", { taxRate: 19.25 }],
    ["100", { taxRate: 100 }],
    ["100.00", { taxRate: 100 }],
    ["100.01", RATE],
    ["101", RATE],
    ["7.125", RATE],
    ["-1", RATE],
    ["1e1", RATE],
    ["0x10", RATE],
    ["1_0", RATE],
    ["7,5", RATE],
    ["10%", RATE],
    ["NaN", RATE],
  ])("%j", (text, expected) => {
    expect(readTaxRateField("Line 1 tax rate", text)).toEqual(expected);
  });
});
