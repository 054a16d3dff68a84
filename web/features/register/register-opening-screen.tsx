// The register's opening screen: which register this device is, and the shift opened on it.
// The register and shift this device already has stay its own until a shift is opened on
// another register, so the cashier can go back to them whatever the backend does.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type FormEvent } from "react";
import type { KeyValueStorage } from "@/shared/data/backend-client";
import { readAmountField } from "@/shared/currency/parse-amount";
import { useCurrency } from "@/shared/currency/use-currency";
import {
  listOpenShifts,
  listRegisters,
  openShift,
  orderRegisters,
  readPreferredRegister,
  shiftOpenedAtText,
  type OpenShift,
  type RegisterRow,
  type RegisterShift,
  type ShiftBackend,
} from "./register-shift";

export interface RegisterOpeningScreenProps {
  businessId: string;
  backend: ShiftBackend;
  storage: KeyValueStorage | null;
  onOpened: (shift: RegisterShift) => void;
  /** The shift this device sells on, when it has one (after "Change register"). */
  current?: RegisterShift | null;
  /** Back to selling on `current`, as it was. */
  onContinue?: () => void;
}

type Listing =
  | { state: "loading" }
  | { state: "failed"; error: string }
  | { state: "ready"; registers: RegisterRow[]; openShifts: Map<string, OpenShift> };

export function RegisterOpeningScreen({ businessId, backend, storage, onOpened, current = null, onContinue }: RegisterOpeningScreenProps) {
  const [listing, setListing] = useState<Listing>({ state: "loading" });
  const [chosen, setChosen] = useState(() => current?.terminalId ?? "");
  const [openingCash, setOpeningCash] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const { currency } = useCurrency();

  useEffect(() => {
    let live = true;
    setListing({ state: "loading" });
    // Which registers already have a shift open: choosing one of those joins its shift,
    // which keeps the opening cash it was opened with.
    void Promise.all([listRegisters(backend, businessId), listOpenShifts(backend, businessId)]).then(([answer, open]) => {
      if (!live) return;
      if ("error" in answer) return setListing({ state: "failed", error: answer.error });
      if ("error" in open) return setListing({ state: "failed", error: open.error });
      const registers = orderRegisters(answer.registers, readPreferredRegister(storage, businessId));
      setListing({ state: "ready", registers, openShifts: open.shifts });
      setChosen((earlier) => (registers.some((r) => r.id === earlier) ? earlier : registers[0]?.id ?? ""));
    });
    return () => {
      live = false;
    };
  }, [backend, storage, businessId, attempt]);

  const retry = useCallback(() => setAttempt((n) => n + 1), []);

  const openShiftOfChosen = listing.state === "ready" ? listing.openShifts.get(chosen) ?? null : null;
  // This device's own shift goes on without the backend: while the list is not there, and
  // when the list shows it still open on the chosen register. A shift closed or replaced
  // meanwhile is opened or joined through the backend like any other.
  const continuesCurrent =
    current !== null &&
    onContinue !== undefined &&
    (listing.state === "ready" ? chosen === current.terminalId && openShiftOfChosen?.id === current.id : true);

  // The cursor goes where the cashier's next key belongs: the opening cash of the chosen
  // register, else the register choice; without a list, this device's shift or "Try again".
  // It is placed as the screen opens and as the list arrives, unless the cashier has put it
  // somewhere of their own meanwhile.
  const choiceRef = useRef<HTMLInputElement>(null);
  const cashRef = useRef<HTMLInputElement>(null);
  const continueRef = useRef<HTMLButtonElement>(null);
  const retryRef = useRef<HTMLButtonElement>(null);
  const placedRef = useRef<Element | null>(null);
  useLayoutEffect(() => {
    placedRef.current = document.activeElement;
  }, []);
  // Placed as the screen is drawn, so no key goes astray in between.
  useLayoutEffect(() => {
    const target = cashRef.current ?? choiceRef.current ?? continueRef.current ?? retryRef.current;
    const active = document.activeElement;
    const untouched = active === null || active === document.body || active === placedRef.current || !active.isConnected;
    if (!target || !untouched) return;
    target.focus();
    placedRef.current = target;
  }, [listing.state]);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    if (continuesCurrent) {
      onContinue();
      return;
    }
    if (!chosen) return;
    // A shift already open goes on with its own opening cash: none is asked for or sent.
    const cash = openShiftOfChosen ? { amount: 0 } : readAmountField("Opening cash", openingCash, currency, 0);
    if ("error" in cash) {
      setError(cash.error);
      return;
    }
    setError(null);
    setBusy(true);
    const answer = await openShift(backend, storage, businessId, chosen, cash.amount);
    setBusy(false);
    if ("error" in answer) {
      setError(`The shift could not be opened: ${answer.error}`);
      return;
    }
    onOpened(answer.shift);
  }

  return (
    <main className="page">
      <form className="card register-opening" onSubmit={(event) => void submit(event)} noValidate aria-labelledby="opening-title">
        <h1 id="opening-title">Open the register</h1>
        {listing.state === "loading" && <p className="muted" role="status">Loading the registers…</p>}
        {listing.state === "failed" && (
          <div role="alert">
            <p className="error">Could not load the registers: {listing.error}</p>
            <button type="button" className="secondary" onClick={retry} ref={retryRef}>Try again</button>
          </div>
        )}
        {listing.state !== "ready" && current && continuesCurrent && (
          <>
            <p>This device stays {current.registerName ?? "Register"}, on its open shift, until a shift is opened on another register.</p>
            <button type="submit" ref={continueRef}>Continue shift</button>
          </>
        )}
        {listing.state === "ready" && listing.registers.length === 0 && (
          <p role="alert" className="error">This business has no active register. Add one in Settings, then come back.</p>
        )}
        {listing.state === "ready" && listing.registers.length > 0 && (
          <>
            <fieldset>
              <legend>Which register is this device?</legend>
              {listing.registers.map((register) => (
                <label key={register.id}>
                  <input type="radio" name="register" value={register.id} checked={chosen === register.id}
                    ref={chosen === register.id ? choiceRef : undefined}
                    onChange={() => { setChosen(register.id); setError(null); }} />
                  {register.name}
                </label>
              ))}
            </fieldset>
            {openShiftOfChosen ? (
              <p role="status">Shift open since {shiftOpenedAtText(openShiftOfChosen.openedAt)}</p>
            ) : (
              <label>
                Opening cash
                <input inputMode="decimal" value={openingCash} placeholder="0.00" ref={cashRef}
                  onChange={(event) => { setOpeningCash(event.target.value); setError(null); }} />
              </label>
            )}
            <p className="form-message error" role="alert">{error ?? ""}</p>
            <button type="submit" disabled={busy || !chosen}>
              {openShiftOfChosen ? (busy ? "Continuing…" : "Continue shift") : busy ? "Opening…" : "Open shift"}
            </button>
          </>
        )}
      </form>
    </main>
  );
}
