// Whether the sale on the register can be completed as the cashier typed it. A pure reading
// of the lines, the tip and the payment: the sale to save, or the first thing refused with
// the field to put the cursor in. Nothing here saves, keeps or shows anything.
import type { CurrencyInfo } from "@/shared/currency/format-amount";
import { AMOUNT_LIMIT } from "@/shared/currency/parse-amount";
import type { CardTender } from "./card-tender";
import type { DraftLine } from "./register-display-feed";
import { readTip, withExtraLines } from "./sale-extras";
import { readLines, type Refusal } from "./sale-lines-form";
import { saleTotals, type SaleLine, type SaleTotals, type TenderPayment } from "./sale-math";
import { readTender, type TenderDraft } from "./tender-fields";

/** What the cashier has typed, and whether this register can take a card just now. */
export interface SaleDraft {
  lines: ReadonlyArray<DraftLine & { key: number }>;
  tender: TenderDraft;
  card: CardTender;
}

/** A sale the backend can be asked to save. */
export interface CheckedSale {
  /** The typed lines, then the tip's line when there is one. */
  items: SaleLine[];
  totals: SaleTotals;
  payments: TenderPayment[];
  change: number;
}

/** The sale's amounts the backend could not keep, said before anything is sent. */
function tooLargeError(totals: SaleTotals, formatAmount: (amount: number) => string): string | null {
  return Math.max(totals.subtotal, totals.total_amount) > AMOUNT_LIMIT
    ? `The sale comes to more than ${formatAmount(AMOUNT_LIMIT)}, more than one sale can hold.`
    : null;
}

/** The sale's lines with the tip's line, or the first refusal of the lines or the tip. */
function readItems(draft: Pick<SaleDraft, "lines" | "tender">, currency: CurrencyInfo): { items: SaleLine[] } | Refusal {
  const lines = readLines(draft.lines, currency);
  if ("error" in lines) return lines;
  const tip = readTip(draft.tender.tip, currency);
  if ("error" in tip) return { error: tip.error, field: { input: "tip" } };
  return { items: withExtraLines(lines.lines, { tip: tip.tip }) };
}

/** The totals the register shows while the cashier types: none while a line or the tip is refused. */
export function draftTotals(draft: Pick<SaleDraft, "lines" | "tender">, currency: CurrencyInfo): SaleTotals | null {
  const read = readItems(draft, currency);
  return "error" in read ? null : saleTotals(read.items);
}

/**
 * The sale `draft` makes, or the first refusal, in the order the cashier fills the form in:
 * the lines, the tip, the card, the sale's size, then the cash.
 */
export function checkSale(
  draft: SaleDraft,
  currency: CurrencyInfo,
  formatAmount: (amount: number) => string,
): { sale: CheckedSale } | Refusal {
  const { tender, card } = draft;
  const read = readItems(draft, currency);
  if ("error" in read) return read;
  if (tender.method !== "cash" && !card.available) return { error: card.reason };
  const { items } = read;
  const totals = saleTotals(items);
  const tooLarge = tooLargeError(totals, formatAmount);
  if (tooLarge) return { error: tooLarge };
  const plan = readTender(tender, totals.total_amount, currency);
  if (!plan.ok) return { error: plan.error, field: { input: tender.method === "split" ? "splitCash" : "cashReceived" } };
  return { sale: { items, totals, payments: plan.payments, change: plan.change } };
}
