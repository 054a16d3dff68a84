// The lines the cashier typed, read as a sale, and where the cursor goes when something
// typed is refused: to the field that holds the problem.
import type { CurrencyInfo } from "@/shared/currency/format-amount";
import { readAmountField } from "@/shared/currency/parse-amount";
import { readQuantityField, readTaxRateField } from "@/shared/currency/parse-quantity";
import type { DraftLine } from "./register-display-feed";
import { toSaleLine, type SaleLine } from "./sale-math";

/** The inputs of one line, by their `name` attribute. */
export type LineInput = "name" | "quantity" | "price" | "taxRate";
/** The inputs of the payment, by their `name` attribute. */
export type TenderInput = "tip" | "cashReceived" | "splitCash";

/** A field of the register's form: an input of a line (by the line's key) or of the payment. */
export type FormField = { line: number; input: LineInput } | { input: TenderInput };

/** What was refused, and the field to put the cursor in (none when no one field is at fault). */
export interface Refusal {
  error: string;
  field?: FormField;
}

export type LinesReading = { lines: SaleLine[] } | Refusal;

/** Lines the cashier typed, or the first problem with them. */
export function readLines(drafts: ReadonlyArray<DraftLine & { key: number }>, currency: CurrencyInfo): LinesReading {
  const lines: SaleLine[] = [];
  for (const [index, draft] of drafts.entries()) {
    // A line left blank is no part of the sale; the others are named as the screen
    // numbers them, blank lines counted.
    if (draft.name.trim() === "" && draft.price.trim() === "") continue;
    const where = `Line ${index + 1}`;
    const at = (input: LineInput): FormField => ({ line: draft.key, input });
    if (draft.name.trim() === "") return { error: `${where}: enter the item name.`, field: at("name") };
    const quantity = readQuantityField(`${where} quantity`, draft.quantity);
    if ("error" in quantity) return { error: quantity.error, field: at("quantity") };
    const price = readAmountField(`${where} price`, draft.price, currency);
    if ("error" in price) return { error: price.error, field: at("price") };
    const taxRate = readTaxRateField(`${where} tax rate`, draft.taxRate);
    if ("error" in taxRate) return { error: taxRate.error, field: at("taxRate") };
    lines.push(toSaleLine({ name: draft.name, quantity: quantity.quantity, price: price.amount, taxRate: taxRate.taxRate }));
  }
  if (lines.length === 0) {
    const first = drafts[0];
    return { error: "Add at least one line.", ...(first ? { field: { line: first.key, input: "name" as const } } : {}) };
  }
  return { lines };
}

/** The input of `field` inside `form`, if it is shown. */
export function findField(form: ParentNode, field: FormField): HTMLElement | null {
  const scope = "line" in field ? form.querySelector(`[data-line="${field.line}"]`) : form;
  return scope?.querySelector<HTMLElement>(`input[name="${field.input}"]`) ?? null;
}

/** Puts the cursor in the refused field, with what is in it selected to be typed over. */
export function focusField(form: ParentNode | null, field: FormField | undefined): void {
  if (!form || !field) return;
  const input = findField(form, field);
  input?.focus();
  if (input instanceof HTMLInputElement) input.select();
}
