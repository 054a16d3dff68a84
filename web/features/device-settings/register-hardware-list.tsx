// The business's registers, each with a printer button that opens its hardware override
// editor under the row, one row at a time.
import { useCallback, useEffect, useState } from "react";
import { pageSettingsBackend, type SettingsBackend } from "./settings-backend";
import { TerminalHardwarePanel, type TerminalHardwareServices, type TerminalRow } from "./terminal-hardware-panel";
import { DeviceIcon } from "./device-icons";

export interface RegisterHardwareListProps {
  businessId: string;
  backend?: () => SettingsBackend;
  editorServices?: TerminalHardwareServices;
}

function hasOverride(deviceConfig: unknown): boolean {
  return typeof deviceConfig === "object" && deviceConfig !== null && Object.keys(deviceConfig).length > 0;
}

export function RegisterHardwareList({ businessId, backend = pageSettingsBackend, editorServices }: RegisterHardwareListProps) {
  const [rows, setRows] = useState<TerminalRow[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [openId, setOpenId] = useState<string | null>(null);

  const reload = useCallback(async () => {
    try {
      const { data, error: readError } = await backend().from("pos_terminals").select("id, name, device_config").eq("business_id", businessId);
      if (readError) throw readError;
      setRows(Array.isArray(data) ? (data as TerminalRow[]) : []);
      setError(null);
    } catch (failure) {
      const message = typeof failure === "object" && failure !== null ? (failure as { message?: unknown }).message : undefined;
      setError(`Could not load the registers: ${typeof message === "string" && message ? message : "unknown error"}`);
    }
  }, [backend, businessId]);

  useEffect(() => {
    void reload();
  }, [reload]);

  if (error) return <p role="alert" className="error">{error}</p>;
  if (rows === null) return <p className="muted">Loading registers…</p>;
  if (rows.length === 0) return <p className="muted">No registers yet.</p>;

  return (
    <ul className="register-list">
      {rows.map((row) => {
        const hint = hasOverride(row.device_config) ? "Hardware — overridden for this register" : "Hardware / devices";
        const open = openId === row.id;
        return (
          <li key={row.id}>
            <div className="row">
              <strong>{row.name}</strong>
              <button type="button" className="secondary" title={hint} aria-label={`${hint}: ${row.name}`} aria-expanded={open}
                onClick={() => setOpenId(open ? null : row.id)}>
                <DeviceIcon name="printer" />
              </button>
            </div>
            {open ? (
              <TerminalHardwarePanel terminal={row} businessId={businessId} onSaved={() => void reload()} services={editorServices} />
            ) : null}
          </li>
        );
      })}
    </ul>
  );
}
