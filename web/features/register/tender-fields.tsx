// The register's payment choices: cash with the cash handed over, card on the bank's own
// machine, or a split of both, and an optional tip.
import { CARD_SETTINGS_LOADING, keyInInstruction, type CardTender } from "./card-tender";
import { roundMoney, type TenderMethod } from "./sale-math";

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
  formatAmount: (amount: number) => string;
}

/** What the card machine takes: the whole total, or the rest after a valid cash part. */
export function cardPart(total: number | null, draft: TenderDraft): number | null {
  if (total === null || draft.method === "cash") return null;
  if (draft.method === "card") return total;
  const cash = draft.splitCash.trim() === "" ? NaN : roundMoney(Number(draft.splitCash));
  return Number.isFinite(cash) && cash > 0 && cash < total ? roundMoney(total - cash) : null;
}

const LABELS: Record<TenderMethod, string> = { cash: "Cash", card: "Card", split: "Split cash and card" };

export function TenderFields({ draft, onChange, card, total, formatAmount }: TenderFieldsProps) {
  const set = (field: keyof TenderDraft, value: string) => onChange({ ...draft, [field]: value });
  const usesCard = draft.method !== "cash";
  const onCard = cardPart(total, draft);
  return (
    <fieldset className="row">
      <legend>Payment</legend>
      <label>
        Tip
        <input inputMode="decimal" value={draft.tip} onChange={(e) => set("tip", e.target.value)} />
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
          <input inputMode="decimal" value={draft.cashReceived} onChange={(e) => set("cashReceived", e.target.value)} />
        </label>
      )}
      {draft.method === "split" && (
        <label>
          Cash part
          <input inputMode="decimal" value={draft.splitCash} onChange={(e) => set("splitCash", e.target.value)} />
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
