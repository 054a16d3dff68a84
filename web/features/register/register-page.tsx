// The least register that reaches the sale-complete step: a few typed lines, a tender,
// and the save through the backend's sale procedure (or the device queue when offline).
import { useEffect, useMemo, useState, type FormEvent, type ReactElement } from "react";
import { customSupabaseClient, type KeyValueStorage } from "@/shared/data/backend-client";
import { randomUuid } from "@/shared/data/random-uuid";
import { networkStatus } from "@/shared/network/network-status";
import { useAuth } from "@/shared/session/use-auth";
import { useCurrency } from "@/shared/currency/use-currency";
import { useNetworkStatus } from "@/shared/network/use-network-status";
import { useToast } from "@/shared/ui/use-toast";
import type { HardwareConfigResult } from "@/features/till/hardware-config";
import { OfflineSalesStatus } from "./offline-sales-status";
import { createPOSSale, type SaleDependencies } from "./pos-sale-service";
import { readTip, withExtraLines } from "./sale-extras";
import { customerDisplayState, displayableLines, useRegisterDisplayFeed } from "./register-display-feed";
import type { RegisterShift } from "./register-shift";
import { planTender, saleTotals, toSaleLine, type SaleLine, type TenderMethod } from "./sale-math";
import { WALK_IN_CUSTOMER, type SaleRecord } from "./sale-record";
import { EMPTY_TENDER, TenderFields, type TenderDraft } from "./tender-fields";
import { useCardTender } from "./use-card-tender";
import type { OfflineSalesDeps } from "./use-offline-sales";
import { useSaleStore } from "./use-sale-store";

interface LineDraft {
  key: number;
  name: string;
  quantity: string;
  price: string;
  taxRate: string;
}

export interface CompletedSale {
  record: SaleRecord;
  method: TenderMethod;
}

export interface RegisterPageProps {
  /** The sale-complete step; given the finished sale and a way back to a new one. */
  renderComplete: (sale: CompletedSale, onNewSale: () => void) => ReactElement;
  saleDependencies?: Partial<SaleDependencies>;
  offlineSales?: Partial<OfflineSalesDeps>;
  /** Reads this device's hardware settings (the card payment mode). */
  loadHardware?: (businessId: string) => Promise<HardwareConfigResult>;
  /** The shift this device sells on; its register names the customer display's feed. */
  shift?: RegisterShift | null;
  /** Back to the opening screen to pick another register. */
  onChangeRegister?: () => void;
}

let nextKey = 1;
const emptyLine = (): LineDraft => ({ key: nextKey++, name: "", quantity: "1", price: "", taxRate: "0" });

function parseNumber(text: string): number {
  return text.trim() === "" ? NaN : Number(text);
}

function pageStorage(): KeyValueStorage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/** Lines the cashier typed, or the first problem with them. */
function readLines(drafts: readonly LineDraft[]): { lines: SaleLine[] } | { error: string } {
  const filled = drafts.filter((d) => d.name.trim() !== "" || d.price.trim() !== "");
  if (filled.length === 0) return { error: "Add at least one line." };
  const lines: SaleLine[] = [];
  for (const [index, draft] of filled.entries()) {
    const quantity = parseNumber(draft.quantity);
    const price = parseNumber(draft.price);
    const taxRate = draft.taxRate.trim() === "" ? 0 : Number(draft.taxRate);
    const where = `Line ${index + 1}`;
    if (draft.name.trim() === "") return { error: `${where}: enter the item name.` };
    if (!Number.isFinite(quantity) || quantity <= 0) return { error: `${where}: the quantity must be greater than zero.` };
    if (!Number.isFinite(price) || price < 0) return { error: `${where}: enter a price of zero or more.` };
    if (!Number.isFinite(taxRate) || taxRate < 0 || taxRate > 100) return { error: `${where}: the tax rate must be between 0 and 100.` };
    lines.push(toSaleLine({ name: draft.name, quantity, price, taxRate }));
  }
  return { lines };
}

export function RegisterPage({ renderComplete, saleDependencies, offlineSales, loadHardware, shift = null, onChangeRegister }: RegisterPageProps) {
  const { business, user } = useAuth();
  const { formatAmount } = useCurrency();
  const { toast } = useToast();
  const online = useNetworkStatus();
  const businessId = business?.id ?? null;
  const firstStore = useSaleStore(businessId);
  const storeId = shift?.storeId ?? firstStore;
  const card = useCardTender(businessId, loadHardware);

  const [drafts, setDrafts] = useState<LineDraft[]>(() => [emptyLine()]);
  const [tender, setTender] = useState<TenderDraft>(EMPTY_TENDER);
  const { method, cashReceived, splitCash } = tender;
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [completed, setCompleted] = useState<CompletedSale | null>(null);

  const parsed = useMemo(() => readLines(drafts), [drafts]);
  const tip = readTip(tender.tip);
  const totals = "lines" in parsed && "tip" in tip ? saleTotals(withExtraLines(parsed.lines, { tip: tip.tip })) : null;

  // A message is about what the cashier entered: any change to the sale clears it.
  useEffect(() => setError(null), [drafts, tender]);

  const shownLines = useMemo(() => displayableLines(drafts), [drafts]);
  useRegisterDisplayFeed(
    businessId,
    shift?.registerName ?? "Register",
    customerDisplayState(
      completed ? completed.record.items : shownLines,
      completed
        ? { kind: "done", total: completed.record.total_amount, change: typeof completed.record.change === "number" ? completed.record.change : 0 }
        : busy ? { kind: "paying" } : { kind: "cart" },
    ),
  );

  function update(key: number, field: keyof Omit<LineDraft, "key">, value: string) {
    setDrafts((current) => current.map((d) => (d.key === key ? { ...d, [field]: value } : d)));
  }

  function newSale() {
    setCompleted(null);
    setDrafts([emptyLine()]);
    setTender(EMPTY_TENDER);
    setError(null);
  }

  async function completeSale(event: FormEvent) {
    event.preventDefault();
    if (busy || !businessId) return;
    if ("error" in parsed) return setError(parsed.error);
    if ("error" in tip) return setError(tip.error);
    if (method !== "cash" && !card.available) return setError(card.reason);
    const lines = withExtraLines(parsed.lines, { tip: tip.tip });
    const sum = saleTotals(lines);
    const plan = planTender(sum.total_amount, {
      method,
      ...(cashReceived.trim() !== "" ? { cashReceived: Number(cashReceived) } : {}),
      ...(splitCash.trim() !== "" ? { splitCash: Number(splitCash) } : {}),
    });
    if (!plan.ok) return setError(plan.error);
    setError(null);
    setBusy(true);
    const outcome = await createPOSSale(
      {
        businessId,
        storeId,
        userId: user?.id ?? null,
        view: {
          items: lines,
          customer: { ...WALK_IN_CUSTOMER },
          method,
          payments: plan.payments,
          change: plan.change,
          total_amount: sum.total_amount,
        },
        totals: sum,
        // Made when the cashier completes the sale and reused for every retry of it.
        idempotencyKey: randomUuid(),
        sessionId: shift?.id ?? null,
      },
      {
        backend: customSupabaseClient,
        storage: pageStorage(),
        onUnreachable: () => networkStatus.set("offline"),
        ...saleDependencies,
      },
    );
    setBusy(false);
    if (outcome.kind === "failed") {
      toast({ title: "Sale not saved", description: outcome.message, variant: "destructive" });
      setError(outcome.message);
      return;
    }
    if (outcome.kind === "saved") networkStatus.set("online");
    setCompleted({ record: outcome.record, method });
  }

  if (completed) return renderComplete(completed, newSale);

  return (
    <main className="page">
      <form className="card" onSubmit={(event) => void completeSale(event)} noValidate aria-labelledby="register-title">
        <div className="register-head">
          <h1 id="register-title">Register</h1>
          {shift && (
            <span className="muted">
              {shift.registerName ?? "Register"}
              {onChangeRegister && <button type="button" className="secondary" onClick={onChangeRegister}>Change register</button>}
            </span>
          )}
        </div>
        {!online && <p role="status" className="muted">Offline: sales are kept on this device.</p>}
        <OfflineSalesStatus businessId={businessId} {...(offlineSales ? { deps: offlineSales } : {})} />
        {drafts.map((draft, index) => (
          <fieldset key={draft.key} className="line" aria-label={`Line ${index + 1}`}>
            <label>Item name<input value={draft.name} onChange={(e) => update(draft.key, "name", e.target.value)} /></label>
            <label>Quantity<input inputMode="decimal" value={draft.quantity} onChange={(e) => update(draft.key, "quantity", e.target.value)} /></label>
            <label>Price<input inputMode="decimal" value={draft.price} onChange={(e) => update(draft.key, "price", e.target.value)} /></label>
            <label>Tax rate (%)<input inputMode="decimal" value={draft.taxRate} onChange={(e) => update(draft.key, "taxRate", e.target.value)} /></label>
            <button type="button" className="secondary" disabled={drafts.length === 1}
              onClick={() => setDrafts((current) => current.filter((d) => d.key !== draft.key))}>
              Remove
            </button>
          </fieldset>
        ))}
        <button type="button" className="secondary" onClick={() => setDrafts((current) => [...current, emptyLine()])}>
          Add line
        </button>

        <div className="totals" aria-label="Totals">
          <span>Subtotal</span><span>{totals ? formatAmount(totals.subtotal) : "—"}</span>
          <span>Tax</span><span>{totals ? formatAmount(totals.tax_amount) : "—"}</span>
          <strong>Total</strong><strong>{totals ? formatAmount(totals.total_amount) : "—"}</strong>
        </div>

        <TenderFields draft={tender} onChange={setTender} card={card} total={totals?.total_amount ?? null} formatAmount={formatAmount} />

        {/* The message sits beside the button, so the button stays where the cashier's hand is. */}
        <div className="submit-row">
          <button type="submit" disabled={busy}>{busy ? "Saving…" : "Complete sale"}</button>
          {error && <p role="alert" className="error">{error}</p>}
        </div>
      </form>
    </main>
  );
}
