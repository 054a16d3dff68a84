// The register's status bar: one line that says whether the till is online and its devices
// are ready, and on demand the list of what was checked and when.
import { useEffect, useId, useState } from "react";
import { formatRelativeTime } from "@/features/till/device-status";
import type { TillStatus } from "@/features/till/use-pos-connectivity";
import { useTicker } from "@/features/till/use-ticker";

const CHECKING = "Checking\u2026";
const STATUS_TICK_MS = 30_000;

export function RegisterStatusBar({ status }: { status: TillStatus }) {
  const [open, setOpen] = useState(false);
  const listId = useId();
  // Keeps "Checked 2 min ago" current while the list is open.
  useTicker(STATUS_TICK_MS);
  const { refreshIfStale } = status;

  useEffect(() => {
    if (!open) return;
    void refreshIfStale();
    const close = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    window.addEventListener("keydown", close);
    return () => window.removeEventListener("keydown", close);
  }, [open, refreshIfStale]);

  const checkedText = status.checking ? CHECKING : status.checkedAt ? `Checked ${formatRelativeTime(status.checkedAt)}` : "";
  return (
    <div className="register-status">
      <button
        type="button"
        className="register-status-summary"
        aria-expanded={open}
        aria-controls={listId}
        aria-label={`Till status: ${status.label}`}
        onClick={() => setOpen((shown) => !shown)}
      >
        <span className="register-status-dot" data-tone={status.tone} aria-hidden="true" />
        {status.label}
      </button>
      {open && (
        <section id={listId} className="register-status-list" aria-label="Till status">
          <ul>
            {status.items.map((item) => (
              <li key={item.key}>
                <span className="register-status-dot" data-tone={item.tone} aria-hidden="true" />
                <strong>{item.name}</strong> <span>{item.status}</span>
                <p className="muted">{item.detail}</p>
              </li>
            ))}
          </ul>
          <div className="register-status-foot">
            <span className="muted">{checkedText}</span>
            <button type="button" className="secondary" disabled={status.checking} onClick={() => void status.refresh({ force: true })}>
              Check again
            </button>
          </div>
        </section>
      )}
    </div>
  );
}
