// The least register that reaches the sale-complete step: a few typed lines, a tender,
// and the save through the backend's sale procedure (or the device queue when offline).
import { useEffect, useMemo, useRef, useState, type FormEvent, type KeyboardEvent, type ReactElement } from "react";
import { customSupabaseClient, type KeyValueStorage } from "@/shared/data/backend-client";
import { randomUuid } from "@/shared/data/random-uuid";
import { networkStatus } from "@/shared/network/network-status";
import { useAuth } from "@/shared/session/use-auth";
import { useCurrency } from "@/shared/currency/use-currency";
import { useNetworkStatus } from "@/shared/network/use-network-status";
import { useToast } from "@/shared/ui/use-toast";
import type { HardwareConfigResult } from "@/features/till/hardware-config";
import { useDisplayPresence } from "@/features/till/use-display-presence";
import { usePosConnectivity, type PosConnectivityDeps } from "@/features/till/use-pos-connectivity";
import { BLANK_LINE, keepSale, readKeptSale, saleFingerprint, type SaleAttempt } from "./kept-sale";
import { OfflineSalesStatus } from "./offline-sales-status";
import { createPOSSale, type SaleDependencies, type SaleOutcome } from "./pos-sale-service";
import { customerDisplayState, displayableLines, useRegisterDisplayFeed, type DraftLine } from "./register-display-feed";
import { RegisterStatusBar } from "./register-status-bar";
import type { RegisterShift } from "./register-shift";
import { checkSale, draftTotals, type CheckedSale } from "./sale-check";
import { focusField } from "./sale-lines-form";
import type { TenderMethod } from "./sale-math";
import { WALK_IN_CUSTOMER, type SaleRecord } from "./sale-record";
import { EMPTY_TENDER, TenderFields, type TenderDraft } from "./tender-fields";
import { useCardTender } from "./use-card-tender";
import { useOfflineSales, type OfflineSalesDeps } from "./use-offline-sales";
import { useSaleStore } from "./use-sale-store";
import "./register-page.css";

interface LineDraft extends DraftLine {
  key: number;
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
  /** Where the sale being rung up is kept on this device (the page's local storage). */
  saleStorage?: KeyValueStorage | null;
  /** What the status bar checks the till with (the page's own devices and backend). */
  tillStatus?: PosConnectivityDeps;
}

let nextKey = 1;
const withKey = (line: DraftLine): LineDraft => ({ ...line, key: nextKey++ });
const emptyLine = (): LineDraft => withKey(BLANK_LINE);

/** The shortcut that completes the sale from any field of the form. */
const COMPLETE_SHORTCUT = { keys: "Control+Enter", shown: "Ctrl+Enter" };

function pageStorage(): KeyValueStorage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export function RegisterPage({
  renderComplete,
  saleDependencies,
  offlineSales,
  loadHardware,
  shift = null,
  onChangeRegister,
  saleStorage = pageStorage(),
  tillStatus,
}: RegisterPageProps) {
  const { business, user } = useAuth();
  const { formatAmount, currency } = useCurrency();
  const { toast } = useToast();
  const online = useNetworkStatus();
  const businessId = business?.id ?? null;
  const firstStore = useSaleStore(businessId);
  const storeId = shift?.storeId ?? firstStore;
  const card = useCardTender(businessId, loadHardware);
  const registerId = shift?.terminalId ?? null;
  const { displays } = useDisplayPresence(businessId);
  const till = usePosConnectivity({ businessId, storeId, displays }, tillStatus);
  // Owned here, not by the form, so kept sales are sent on the sale-complete screen too.
  const offlineView = useOfflineSales(businessId, offlineSales);
  const network = offlineSales?.network ?? networkStatus;

  // The sale left on this register, if any, comes back as it was.
  const [kept] = useState(() => (businessId ? readKeptSale(saleStorage, businessId, registerId) : null));
  const [drafts, setDrafts] = useState<LineDraft[]>(() => kept?.lines.map(withKey) ?? [emptyLine()]);
  const [tender, setTender] = useState<TenderDraft>(() => kept?.tender ?? EMPTY_TENDER);
  const [attempt, setAttempt] = useState<SaleAttempt | null>(() => kept?.attempt ?? null);
  const { method } = tender;
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [completed, setCompleted] = useState<CompletedSale | null>(null);

  const totals = useMemo(() => draftTotals({ lines: drafts, tender }, currency), [drafts, tender, currency]);

  // A message is about what the cashier entered: any change to the sale clears it.
  useEffect(() => setError(null), [drafts, tender]);

  // Kept on the device until completed or cleared; a blank sale leaves nothing behind.
  useEffect(() => {
    if (businessId) keepSale(saleStorage, businessId, registerId, completed ? null : { lines: drafts, tender, attempt });
  }, [saleStorage, businessId, registerId, drafts, tender, attempt, completed]);

  // The item name a new line or a new sale puts the cursor in; the register opens (after
  // sign-in, or back from another screen) with it in the last line's item name.
  const nameInputs = useRef(new Map<number, HTMLInputElement>());
  const [focusLine, setFocusLine] = useState<number | null>(() => drafts.at(-1)?.key ?? null);
  useEffect(() => {
    if (focusLine === null) return;
    nameInputs.current.get(focusLine)?.focus();
    setFocusLine(null);
  }, [focusLine]);

  const shownLines = useMemo(() => displayableLines(drafts, currency), [drafts, currency]);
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

  function addLine() {
    const line = emptyLine();
    setDrafts((current) => [...current, line]);
    setFocusLine(line.key);
  }

  function newSale() {
    // The first line is blanked rather than replaced, so the next sale is typed into the
    // same fields (see below).
    const line: LineDraft = { ...BLANK_LINE, key: drafts[0]?.key ?? nextKey++ };
    setCompleted(null);
    setDrafts([line]);
    setTender(EMPTY_TENDER);
    setAttempt(null);
    setError(null);
    setFocusLine(line.key);
  }

  // Enter never completes the sale by accident: in a line it moves on to the next line
  // (a new one after the last), elsewhere it does nothing. The sale completes with the
  // button or its own shortcut.
  function onFormKeyDown(event: KeyboardEvent<HTMLFormElement>) {
    if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
    if (event.ctrlKey || event.metaKey) {
      event.preventDefault();
      event.currentTarget.requestSubmit();
      return;
    }
    const target = event.target as HTMLElement;
    if (target.tagName !== "INPUT") return;
    event.preventDefault();
    const lineKey = Number(target.closest<HTMLElement>("[data-line]")?.dataset.line);
    const index = drafts.findIndex((draft) => draft.key === lineKey);
    const draft = drafts[index];
    if (!draft) return;
    const next = drafts[index + 1];
    if (next) setFocusLine(next.key);
    else if (draft.name.trim() === "" && draft.price.trim() === "") setFocusLine(draft.key);
    else addLine();
  }

  async function completeSale(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (busy || !businessId) return;
    const checked = checkSale({ lines: drafts, tender, card }, currency, formatAmount);
    if ("error" in checked) {
      setError(checked.error);
      // A refusal puts the cursor in the field at fault.
      focusField(event.currentTarget, checked.field);
      return;
    }
    setError(null);
    setBusy(true);
    const outcome = await saveSale(businessId, checked.sale, keepAttempt(businessId));
    setBusy(false);
    settleSale(businessId, outcome);
  }

  // The key is made when the cashier first completes this sale and reused for every retry
  // of it, also after a reload while it was being saved: it is kept on the device with the
  // sale before the save starts.
  function keepAttempt(businessId: string): string {
    const sale = saleFingerprint(drafts, tender);
    const current = attempt?.sale === sale ? attempt : { key: randomUuid(), sale };
    setAttempt(current);
    keepSale(saleStorage, businessId, registerId, { lines: drafts, tender, attempt: current });
    return current.key;
  }

  function saveSale(businessId: string, sale: CheckedSale, idempotencyKey: string): Promise<SaleOutcome> {
    return createPOSSale(
      {
        businessId,
        storeId,
        userId: user?.id ?? null,
        view: {
          items: sale.items,
          customer: { ...WALK_IN_CUSTOMER },
          method,
          payments: sale.payments,
          change: sale.change,
          total_amount: sale.totals.total_amount,
        },
        totals: sale.totals,
        idempotencyKey,
        sessionId: shift?.id ?? null,
      },
      {
        backend: customSupabaseClient,
        storage: pageStorage(),
        onUnreachable: () => network.set("offline"),
        keepAtOnce: () => network.get() === "offline",
        ...saleDependencies,
      },
    );
  }

  function settleSale(businessId: string, outcome: SaleOutcome) {
    if (outcome.kind === "failed") {
      toast({ title: "Sale not saved", description: outcome.message, variant: "destructive" });
      setError(outcome.message);
      return;
    }
    if (outcome.kind === "saved") network.set("online");
    // Saved or queued: it is no longer the sale being rung up, even if this screen has gone.
    keepSale(saleStorage, businessId, registerId, null);
    setCompleted({ record: outcome.record, method });
  }

  // The register stays in the page, hidden, while the sale-complete screen shows: every
  // text field the web engine builds and drops again leaves a little memory behind in its
  // process, which over a day of sales adds up. So the fields are made once and reused.
  return (
    <>
      {completed && renderComplete(completed, newSale)}
      <main className="page" hidden={completed !== null}>
        <RegisterStatusBar status={till} />
        <form className="card" onSubmit={(event) => void completeSale(event)} onKeyDown={onFormKeyDown} noValidate aria-labelledby="register-title">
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
          <OfflineSalesStatus view={offlineView} />
          {drafts.map((draft, index) => (
            <fieldset key={draft.key} className="line" aria-label={`Line ${index + 1}`} data-line={draft.key}>
              <label>
                Item name
                <input
                  name="name"
                  value={draft.name}
                  onChange={(e) => update(draft.key, "name", e.target.value)}
                  ref={(input) => {
                    if (input) nameInputs.current.set(draft.key, input);
                    else nameInputs.current.delete(draft.key);
                  }}
                />
              </label>
              <label>Quantity<input name="quantity" inputMode="decimal" value={draft.quantity} onChange={(e) => update(draft.key, "quantity", e.target.value)} /></label>
              <label>Price<input name="price" inputMode="decimal" value={draft.price} onChange={(e) => update(draft.key, "price", e.target.value)} /></label>
              <label>Tax rate (%)<input name="taxRate" inputMode="decimal" value={draft.taxRate} onChange={(e) => update(draft.key, "taxRate", e.target.value)} /></label>
              <button type="button" className="secondary" disabled={drafts.length === 1}
                onClick={() => setDrafts((current) => current.filter((d) => d.key !== draft.key))}>
                Remove
              </button>
            </fieldset>
          ))}
          <div className="row">
            <button type="button" className="secondary" onClick={addLine}>Add line</button>
            <button type="button" className="secondary" onClick={newSale} disabled={busy}>Clear sale</button>
          </div>

          <div className="totals" aria-label="Totals">
            <span>Subtotal</span><span>{totals ? formatAmount(totals.subtotal) : "—"}</span>
            <span>Tax</span><span>{totals ? formatAmount(totals.tax_amount) : "—"}</span>
            <strong>Total</strong><strong>{totals ? formatAmount(totals.total_amount) : "—"}</strong>
          </div>

          <TenderFields draft={tender} onChange={setTender} card={card} total={totals?.total_amount ?? null} currency={currency} formatAmount={formatAmount} />

          {/* The message sits beside the button, so the button stays where the cashier's hand is. */}
          <div className="submit-row">
            <button type="submit" disabled={busy} aria-keyshortcuts={COMPLETE_SHORTCUT.keys}>{busy ? "Saving…" : "Complete sale"}</button>
            <kbd title="Completes the sale from any field">{COMPLETE_SHORTCUT.shown}</kbd>
            {error && <p role="alert" className="error">{error}</p>}
          </div>
        </form>
      </main>
    </>
  );
}
