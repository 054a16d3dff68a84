// The register's opening screen: which register this device is, and the shift opened on it.
import { useCallback, useEffect, useState, type FormEvent } from "react";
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
}

type Listing =
  | { state: "loading" }
  | { state: "failed"; error: string }
  | { state: "ready"; registers: RegisterRow[]; openShifts: Map<string, OpenShift> };

export function RegisterOpeningScreen({ businessId, backend, storage, onOpened }: RegisterOpeningScreenProps) {
  const [listing, setListing] = useState<Listing>({ state: "loading" });
  const [chosen, setChosen] = useState("");
  const [openingCash, setOpeningCash] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const { currency } = useCurrency();

  useEffect(() => {
    let current = true;
    setListing({ state: "loading" });
    // Which registers already have a shift open: choosing one of those joins its shift,
    // which keeps the opening cash it was opened with.
    void Promise.all([listRegisters(backend, businessId), listOpenShifts(backend, businessId)]).then(([answer, open]) => {
      if (!current) return;
      if ("error" in answer) return setListing({ state: "failed", error: answer.error });
      if ("error" in open) return setListing({ state: "failed", error: open.error });
      const registers = orderRegisters(answer.registers, readPreferredRegister(storage, businessId));
      setListing({ state: "ready", registers, openShifts: open.shifts });
      setChosen((earlier) => (registers.some((r) => r.id === earlier) ? earlier : registers[0]?.id ?? ""));
    });
    return () => {
      current = false;
    };
  }, [backend, storage, businessId, attempt]);

  const retry = useCallback(() => setAttempt((n) => n + 1), []);

  const openShiftOfChosen = listing.state === "ready" ? listing.openShifts.get(chosen) ?? null : null;

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy || !chosen) return;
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
            <button type="button" className="secondary" onClick={retry}>Try again</button>
          </div>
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
                <input inputMode="decimal" value={openingCash} placeholder="0.00"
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
