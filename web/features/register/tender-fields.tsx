// The register's payment choices: cash with the cash handed over, card on the bank's own
// machine, or a split of both, and an optional tip.
import type { CurrencyInfo } from "@/shared/currency/format-amount";
import { parseAmount, readAmountField } from "@/shared/currency/parse-amount";
import { CARD_SETTINGS_LOADING, keyInInstruction, type CardTender } from "./card-tender";
import { planTender, roundMoney, type TenderMethod, type TenderPlan } from "./sale-math";

export interface TenderDraft {
  method: TenderMethod;
  cashReceived: string;
  splitCash: string;
  tip: string;
}

export const EMPTY_TENDER: Readonly<TenderDraft> = Object.freeze({ method: "cash", cashReceived: "", splitCash: "", tip: "" });

export interface TenderFieldsProps {
  draft: TenderDraft;
  onChange: (next: TenderDraft) => void;
  card: CardTender;
  /** The sale's total; null while the lines are incomplete. */
  total: number | null;
  currency: CurrencyInfo;
  formatAmount: (amount: number) => string;
}

/** What the card machine takes: the whole total, or the rest after a valid cash part. */
export function cardPart(total: number | null, draft: TenderDraft, currency: CurrencyInfo): number | null {
  if (total === null || draft.method === "cash") return null;
  if (draft.method === "card") return total;
  const cash = parseAmount(draft.splitCash, currency);
  return cash.ok && cash.amount > 0 && cash.amount < total ? roundMoney(total - cash.amount) : null;
}

/** The tenders the cashier's entry makes of `total`, or the first problem with it. */
export function readTender(draft: TenderDraft, total: number, currency: CurrencyInfo): TenderPlan {
  if (draft.method === "card") return planTender(total, { method: "card" });
  if (draft.method === "split") {
    // An empty cash part is answered by the tender's own rule: more than zero, less than the total.
    if (draft.splitCash.trim() === "") return planTender(total, { method: "split" });
    const cash = readAmountField("Cash part", draft.splitCash, currency);
    return "error" in cash ? { ok: false, error: cash.error } : planTender(total, { method: "split", splitCash: cash.amount });
  }
  // No cash typed in: the cashier took the total exactly.
  const received = readAmountField("Cash received", draft.cashReceived, currency, total);
  return "error" in received ? { ok: false, error: received.error } : planTender(total, { method: "cash", cashReceived: received.amount });
}

const LABELS: Record<TenderMethod, string> = { cash: "Cash", card: "Card", split: "Split cash and card" };

export function TenderFields({ draft, onChange, card, total, currency, formatAmount }: TenderFieldsProps) {
  const set = (field: keyof TenderDraft, value: string) => onChange({ ...draft, [field]: value });
  const usesCard = draft.method !== "cash";
  const onCard = cardPart(total, draft, currency);
  return (
    <fieldset className="row">
      <legend>Payment</legend>
      <label>
        Tip
        <input name="tip" inputMode="decimal" value={draft.tip} onChange={(e) => set("tip", e.target.value)} />
      </label>
      {(["cash", "card", "split"] as const).map((choice) => (
        <label key={choice} style={{ flexDirection: "row", alignItems: "center" }}>
          <input type="radio" name="tender" checked={draft.method === choice} onChange={() => set("method", choice)} />
          {LABELS[choice]}
        </label>
      ))}
      {draft.method === "cash" && (
        <label>
          Cash received
          <input name="cashReceived" inputMode="decimal" value={draft.cashReceived} onChange={(e) => set("cashReceived", e.target.value)} />
        </label>
      )}
      {draft.method === "split" && (
        <label>
          Cash part
          <input name="splitCash" inputMode="decimal" value={draft.splitCash} onChange={(e) => set("splitCash", e.target.value)} />
        </label>
      )}
      {usesCard && (
        <p className={card.available || card.reason === CARD_SETTINGS_LOADING ? "muted" : "error"} style={{ flexBasis: "100%" }}>
          {card.available
            ? keyInInstruction(card.machine, onCard === null ? "the card amount" : formatAmount(onCard))
            : card.reason}
        </p>
      )}
    </fieldset>
  );
}
