import { describe, expect, it } from "vitest";
import { findCurrency } from "@/shared/currency/format-amount";
import { INTEGRATED_CARD_REFUSAL, type CardTender } from "./card-tender";
import { BLANK_LINE } from "./kept-sale";
import { checkSale, type SaleDraft } from "./sale-check";
import { EMPTY_TENDER, type TenderDraft } from "./tender-fields";

const USD = findCurrency("USD");
const money = (amount: number) => `$${amount.toFixed(2)}`;
const STANDALONE: CardTender = { available: true, machine: "Ingenico" };

function draft(lines: Array<Partial<typeof BLANK_LINE>>, tender: Partial<TenderDraft> = {}, card: CardTender = STANDALONE): SaleDraft {
  return { lines: lines.map((line, key) => ({ ...BLANK_LINE, ...line, key })), tender: { ...EMPTY_TENDER, ...tender }, card };
}

describe("checkSale", () => {
  it("answers the lines with the tip's line, the totals and the tenders, blank lines left out", () => {
    const checked = checkSale(draft([{}, { name: "Coffee", quantity: "2", price: "5", taxRate: "10" }], { tip: "1", cashReceived: "20" }), USD, money);
    expect(checked).toEqual({
      sale: {
        items: [
          expect.objectContaining({ name: "Coffee", quantity: 2, unit_price: 5, total_amount: 10 }),
          expect.objectContaining({ name: "Tip", quantity: 1, unit_price: 1, tax_rate: 0 }),
        ],
        totals: expect.objectContaining({ subtotal: 11, tax_amount: 1, total_amount: 12 }),
        payments: [{ payment_mode: "cash", amount: 12 }],
        change: 8,
      },
    });
  });

  // Each draft is wrong in two places: the refusal is the one the cashier meets first.
  it.each<[string, SaleDraft, { error: string; field?: unknown }]>([
    ["a line before the tip", draft([{ name: "Tea", price: "x" }], { tip: "-1" }), { error: "Line 1 price: enter an amount such as 20.00.", field: { line: 0, input: "price" } }],
    ["the tip before the card", draft([{ name: "Tea", price: "3" }], { tip: "-1", method: "card" }, { available: false, reason: INTEGRATED_CARD_REFUSAL }), { error: "Tip: enter an amount such as 20.00.", field: { input: "tip" } }],
    ["the card before the cash part", draft([{ name: "Tea", price: "3" }], { method: "split", splitCash: "9" }, { available: false, reason: INTEGRATED_CARD_REFUSAL }), { error: INTEGRATED_CARD_REFUSAL }],
    ["the sale's size before the cash", draft([{ name: "Gold", price: "999999999999" }, { name: "Gold", price: "1" }], { cashReceived: "1" }), { error: "The sale comes to more than $999999999999.99, more than one sale can hold." }],
    ["the cash part, in its own field", draft([{ name: "Tea", price: "3" }], { method: "split", splitCash: "3" }), { error: "Enter a cash part greater than zero and less than the total.", field: { input: "splitCash" } }],
  ])("refuses %s", (_name, given, refusal) => {
    expect(checkSale(given, USD, money)).toEqual(refusal);
  });
});
