// One peripheral of the device check panel: icon, title, live status, content and actions.
import type { ReactNode } from "react";
import type { StatusTone } from "@/features/till/device-status";
import type { CardStatus } from "./device-check-status";

export function StatusDot({ tone, pulse }: { tone: StatusTone; pulse?: boolean }) {
  if (tone === "checking") return <span className="device-spinner" aria-hidden="true" />;
  return <span className={`device-dot tone-${tone}${pulse ? " pulse" : ""}`} aria-hidden="true" />;
}

export interface DeviceCardProps {
  icon: ReactNode;
  title: string;
  status: CardStatus;
  actions?: ReactNode;
  children?: ReactNode;
}

export function DeviceCard({ icon, title, status, actions, children }: DeviceCardProps) {
  return (
    <article className={`device-card tone-${status.tone}`} aria-label={title}>
      <div className="device-card-head">
        <span className="device-icon" aria-hidden="true">{icon}</span>
        <h3>{title}</h3>
        <p className="device-status" data-tone={status.tone}>
          <StatusDot tone={status.tone} pulse={status.pulse} />
          <strong>{status.label}</strong>
        </p>
      </div>
      {status.detail ? <p className="device-detail muted">{status.detail}</p> : null}
      {children}
      {actions ? <div className="device-actions row">{actions}</div> : null}
    </article>
  );
}
