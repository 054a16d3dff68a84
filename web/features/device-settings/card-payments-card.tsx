// The card payments card: its status, the card payment mode, the standalone machine's
// name or the integrated readers, and the test-mode note.
import { useNavigate } from "react-router-dom";
import type { HardwareConfig } from "@/features/till/hardware-config";
import type { CardReaders } from "@/features/till/use-card-readers";
import { DeviceCard, StatusDot } from "./device-card";
import { CARD_MODE_CHOICES, MACHINE_LABEL_MAX, readerLineLabel, readerLineStatus } from "./device-check-status";
import type { DeviceCheckView } from "./device-check-state";
import { DeviceIcon } from "./device-icons";

export interface CardPaymentsCardProps {
  view: DeviceCheckView;
  businessHardware: HardwareConfig;
  readers: Pick<CardReaders, "configured" | "checking" | "readers" | "check">;
  machineLabelDraft: string | null;
  onTypeMachineLabel: (text: string) => void;
  onCommitMachineLabel: () => void;
  onSave: (patch: Partial<HardwareConfig>, message: string) => void;
}

export function CardPaymentsCard({ view, businessHardware, readers, machineLabelDraft, onTypeMachineLabel, onCommitMachineLabel, onSave }: CardPaymentsCardProps) {
  const navigate = useNavigate();
  return (
    <DeviceCard
      icon={<DeviceIcon name="card" />}
      title="Card payments"
      status={view.card}
      actions={
        view.inForce.card_mode === "standalone" ? null : readers.configured ? (
          <button type="button" disabled={readers.checking} onClick={() => void readers.check()}>Check readers</button>
        ) : readers.configured === false ? (
          <button type="button" onClick={() => void navigate("/payments", { state: { tab: "settings" } })}>Set up in Payments</button>
        ) : null
      }
    >
      <fieldset className="device-card-modes">
        <legend className="visually-hidden">Card payment mode</legend>
        {CARD_MODE_CHOICES.map((choice) => (
          <label key={choice.mode} className="radio">
            <input
              type="radio"
              name="card_mode"
              value={choice.mode}
              checked={businessHardware.card_mode === choice.mode}
              onChange={() => {
                if (businessHardware.card_mode !== choice.mode) onSave({ card_mode: choice.mode }, choice.saved);
              }}
            />
            <strong>{choice.title}</strong>
            <span className="muted">{choice.text}</span>
          </label>
        ))}
      </fieldset>
      {businessHardware.card_mode === "standalone" ? (
        <label>
          Machine name <span className="muted">· optional</span>
          <input
            type="text"
            maxLength={MACHINE_LABEL_MAX}
            placeholder="e.g. Worldline Move/5000"
            value={machineLabelDraft ?? businessHardware.card_machine_label}
            onChange={(event) => onTypeMachineLabel(event.target.value)}
            onBlur={onCommitMachineLabel}
            onKeyDown={(event) => {
              if (event.key === "Enter") {
                event.preventDefault();
                onCommitMachineLabel();
              }
            }}
          />
          <span className="muted">Shown at register close, so the cashier reconciles the till against the right machine's settlement total.</span>
        </label>
      ) : readers.configured ? (
        <ul className="device-readers">
          {readers.readers.map((reader) => {
            const line = readerLineStatus(reader.status);
            return (
              <li key={`${reader.provider}:${reader.id}`}>
                <StatusDot tone={line.tone} /> {line.word} {readerLineLabel(reader)}{" "}
                <span className="muted">{reader.error ? `${reader.id} \u00b7 ${reader.error}` : reader.id}</span>
              </li>
            );
          })}
        </ul>
      ) : null}
      {view.testModeNote ? <p className="muted">Test mode — real cards will not be charged.</p> : null}
    </DeviceCard>
  );
}
