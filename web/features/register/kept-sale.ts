// The sale being rung up, kept on this device for each business and register until it is
// completed or cleared, so a visit to another screen or a reload finds it as it was left.
// What is kept is what the cashier typed, not a checked sale: it is checked again when
// the sale is completed.
import type { KeyValueStorage } from "@/shared/data/backend-client";
import { readStoredJson } from "@/shared/data/stored-json";
import type { DraftLine } from "./register-display-feed";
import type { TenderMethod } from "./sale-math";
import { EMPTY_TENDER, type TenderDraft } from "./tender-fields";

export const KEPT_SALE_KEY_PREFIX = "korvane_pos_cart::";

export interface KeptSale {
  lines: DraftLine[];
  tender: TenderDraft;
  /** The completion tried for exactly these lines and tender, if any. */
  attempt?: SaleAttempt | null;
}

/**
 * The idempotency key of a completion and the sale it was made for. A completion that
 * was under way when the screen went (a reload during "Saving…") may have been saved:
 * completing the same sale again reuses the key, so the backend answers the first save
 * instead of recording the sale twice. Any change to the sale makes it another sale.
 */
export interface SaleAttempt {
  key: string;
  sale: string;
}

/** A line as a new sale starts it. */
export const BLANK_LINE: Readonly<DraftLine> = Object.freeze({ name: "", quantity: "1", price: "", taxRate: "0" });

// More lines than any counter sale has: a stored entry beyond it is not one of ours.
const MAX_LINES = 1000;
const METHODS: readonly TenderMethod[] = ["cash", "card", "split"];

export function keptSaleKey(businessId: string, registerId: string | null): string {
  return `${KEPT_SALE_KEY_PREFIX}${businessId}::${registerId ?? ""}`;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function texts<K extends string>(record: Record<string, unknown>, fields: readonly K[]): Record<K, string> | null {
  const picked = {} as Record<K, string>;
  for (const field of fields) {
    const value = record[field];
    if (typeof value !== "string") return null;
    picked[field] = value;
  }
  return picked;
}

function lineOf(value: unknown): DraftLine | null {
  return isRecord(value) ? texts(value, ["name", "quantity", "price", "taxRate"]) : null;
}

function tenderOf(value: unknown): TenderDraft | null {
  if (!isRecord(value) || !METHODS.includes(value.method as TenderMethod)) return null;
  const amounts = texts(value, ["cashReceived", "splitCash", "tip"]);
  return amounts && { method: value.method as TenderMethod, ...amounts };
}

/** What a completion's key is tied to: the typed lines and the tender, nothing else. */
export function saleFingerprint(lines: readonly DraftLine[], tender: TenderDraft): string {
  const { method, cashReceived, splitCash, tip } = tender;
  return JSON.stringify({
    lines: lines.map(({ name, quantity, price, taxRate }) => ({ name, quantity, price, taxRate })),
    tender: { method, cashReceived, splitCash, tip },
  });
}

/** The attempt when it was made for this very sale, else null. */
export function attemptFor(sale: KeptSale): SaleAttempt | null {
  const { attempt } = sale;
  return attempt && attempt.sale === saleFingerprint(sale.lines, sale.tender) ? attempt : null;
}

function attemptOf(value: unknown): SaleAttempt | null {
  return isRecord(value) && typeof value.key === "string" && value.key !== "" && typeof value.sale === "string"
    ? { key: value.key, sale: value.sale }
    : null;
}

/** Nothing typed: no line has a name or a price, and the payment is as a new sale has it. */
export function isBlankSale(sale: KeptSale): boolean {
  const { method, cashReceived, splitCash, tip } = sale.tender;
  const tenderUntouched =
    method === EMPTY_TENDER.method && cashReceived.trim() === "" && splitCash.trim() === "" && tip.trim() === "";
  return tenderUntouched && sale.lines.every((line) => line.name.trim() === "" && line.price.trim() === "");
}

/** The sale kept for this register, or null when there is none or the entry is not one. */
export function readKeptSale(storage: KeyValueStorage | null, businessId: string, registerId: string | null): KeptSale | null {
  const stored = readStoredJson(storage, keptSaleKey(businessId, registerId));
  if (!isRecord(stored) || !Array.isArray(stored.lines) || stored.lines.length === 0 || stored.lines.length > MAX_LINES) return null;
  const lines: DraftLine[] = [];
  for (const entry of stored.lines) {
    const line = lineOf(entry);
    if (!line) return null;
    lines.push(line);
  }
  const tender = tenderOf(stored.tender);
  if (!tender) return null;
  const attempt = attemptFor({ lines, tender, attempt: attemptOf(stored.attempt) });
  return { lines, tender, attempt };
}

/** Keeps `sale` for this register; a blank sale or null forgets what was kept. */
export function keepSale(storage: KeyValueStorage | null, businessId: string, registerId: string | null, sale: KeptSale | null): void {
  const key = keptSaleKey(businessId, registerId);
  try {
    if (sale === null || isBlankSale(sale)) storage?.removeItem(key);
    else {
      const lines = sale.lines.map(({ name, quantity, price, taxRate }) => ({ name, quantity, price, taxRate }));
      storage?.setItem(key, JSON.stringify({ lines, tender: sale.tender, attempt: attemptFor(sale) }));
    }
  } catch {
    // A device whose storage is full or shut keeps the sale on screen only.
  }
}
