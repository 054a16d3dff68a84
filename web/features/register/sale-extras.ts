// The lines a sale carries besides the cart: a tip and a points redemption, each one unit
// at tax rate 0, with the tip or the negative redeemed amount as price and total.
import type { CurrencyInfo } from "@/shared/currency/format-amount";
import { readAmountField } from "@/shared/currency/parse-amount";
import { roundMoney, type SaleLine } from "./sale-math";

export interface SaleExtras {
  /** The tip added to the sale. */
  tip?: number | null;
  /** The value of the loyalty points redeemed on the sale, as a positive amount. */
  pointsRedeemed?: number | null;
}

function extraLine(name: string, amount: number): SaleLine {
  return { name, sku: null, quantity: 1, unit_price: amount, discount: 0, tax_rate: 0, total_amount: amount };
}

/** The cart lines, then a "Tip" line and a "Points redemption" line when the sale has them. */
export function withExtraLines(cart: readonly SaleLine[], extras: SaleExtras = {}): SaleLine[] {
  const lines = [...cart];
  const tip = roundMoney(Number(extras.tip ?? 0));
  if (tip > 0) lines.push(extraLine("Tip", tip));
  const redeemed = roundMoney(Number(extras.pointsRedeemed ?? 0));
  if (redeemed > 0) lines.push(extraLine("Points redemption", -redeemed));
  return lines;
}

/** The tip the cashier typed: empty is none. */
export function readTip(text: string, currency: CurrencyInfo): { tip: number } | { error: string } {
  const field = readAmountField("Tip", text, currency, 0);
  return "error" in field ? field : { tip: field.amount };
}
