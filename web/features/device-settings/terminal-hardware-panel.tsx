// One register's hardware override: its own printer, paper, drawer and auto-print,
// stored in the register's device_config and winning over the business-wide settings on
// every device set up as that register.
import { useCallback, useEffect, useRef, useState } from "react";
import { toast as pageToast, type ToastOptions } from "@/shared/ui/toast";
import { invalidateHardwareConfig as invalidatePageHardwareConfig, printManager as pagePrintManager } from "@/features/till/till-devices";
import { bridgeLabel, type PrintManager, type PrinterProbe } from "@/features/till/print-manager";
import { counted } from "./device-check-status";
import { pageSettingsBackend, type SettingsBackend } from "./settings-backend";

export const BROWSER_VALUE = "__browser__";
export const DEFAULT_VALUE = "__default__";

export interface TerminalRow {
  id: string;
  name: string;
  device_config?: unknown;
}

export interface TerminalHardwareServices {
  backend: () => SettingsBackend;
  printManager: Pick<PrintManager, "probe" | "printTestPage" | "bridgeName">;
  invalidateHardwareConfig: (businessId: string) => void;
  toast: (options: ToastOptions) => unknown;
  now: () => Date;
}

export const PAGE_TERMINAL_HARDWARE_SERVICES: TerminalHardwareServices = {
  backend: pageSettingsBackend,
  printManager: pagePrintManager,
  invalidateHardwareConfig: (businessId) => invalidatePageHardwareConfig(businessId),
  toast: pageToast,
  now: () => new Date(),
};

/** The five members this editor stores, in their stored order. */
export interface TerminalOverride {
  print_mode: "browser" | "device_server";
  printer_name: string;
  paper_width: 58 | 80;
  cash_drawer: boolean;
  auto_print: boolean;
}

interface Draft {
  overrideOn: boolean;
  printMode: "browser" | "device_server";
  printerName: string;
  paperWidth: 58 | 80;
  cashDrawer: boolean;
  autoPrint: boolean;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function truthValue(value: unknown): boolean {
  return !(value === false || value === null || value === undefined || value === 0 || value === "");
}

/** The editor's state as the stored override gives it; an absent override counts as empty. */
export function draftFromDeviceConfig(deviceConfig: unknown): Draft {
  const stored = isRecord(deviceConfig) ? deviceConfig : {};
  const paper = stored.paper_width;
  return {
    overrideOn: Object.keys(stored).length > 0,
    printMode: stored.print_mode === "device_server" ? "device_server" : "browser",
    printerName: typeof stored.printer_name === "string" ? stored.printer_name : "",
    paperWidth: (typeof paper === "number" || typeof paper === "string") && paper !== "" && Number(paper) === 58 ? 58 : 80,
    cashDrawer: truthValue(stored.cash_drawer),
    autoPrint: truthValue(stored.auto_print),
  };
}

/** What a save stores: the five members, or the empty object when the override is off. */
export function overrideFromDraft(draft: Draft): TerminalOverride | Record<string, never> {
  if (!draft.overrideOn) return {};
  return {
    print_mode: draft.printMode,
    printer_name: draft.printMode === "device_server" ? draft.printerName : "",
    paper_width: draft.paperWidth,
    cash_drawer: draft.cashDrawer,
    auto_print: draft.autoPrint,
  };
}

function failureText(failure: unknown): string {
  if (isRecord(failure) && typeof failure.message === "string" && failure.message) return failure.message;
  if (failure instanceof Error && failure.message) return failure.message;
  return typeof failure === "string" && failure ? failure : "unknown error";
}

const NOT_AVAILABLE: PrinterProbe = { available: false, printers: [], defaultPrinter: null };

export interface TerminalHardwarePanelProps {
  terminal: TerminalRow;
  businessId: string;
  onSaved?: () => void;
  services?: TerminalHardwareServices;
}

export function TerminalHardwarePanel({ terminal, businessId, onSaved, services = PAGE_TERMINAL_HARDWARE_SERVICES }: TerminalHardwarePanelProps) {
  // Read once when the editor opens; it never reloads the row by itself.
  const [draft, setDraft] = useState<Draft>(() => draftFromDeviceConfig(terminal.device_config));
  const [probe, setProbe] = useState<PrinterProbe | null>(null);
  const [probing, setProbing] = useState(false);
  const [testing, setTesting] = useState(false);
  const [saving, setSaving] = useState(false);
  const mounted = useRef(true);
  const servicesRef = useRef(services);
  servicesRef.current = services;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const agent = bridgeLabel(services.printManager.bridgeName());
  const update = (patch: Partial<Draft>) => setDraft((current) => ({ ...current, ...patch }));

  const runProbe = useCallback(async () => {
    setProbing(true);
    let answer: PrinterProbe;
    try {
      answer = await servicesRef.current.printManager.probe();
    } catch {
      answer = NOT_AVAILABLE;
    }
    if (!mounted.current) return;
    setProbe(answer);
    setProbing(false);
  }, []);

  useEffect(() => {
    if (draft.overrideOn && probe === null && !probing) void runProbe();
  }, [draft.overrideOn, probe, probing, runProbe]);

  const device = draft.printMode === "device_server";
  const available = probe?.available === true;
  const printers = probe?.printers ?? [];
  const selectValue = !device ? BROWSER_VALUE : draft.printerName || DEFAULT_VALUE;

  const defaultLabel = available
    ? `System default${probe?.defaultPrinter ? ` (${probe.defaultPrinter})` : ""} \u00b7 silent`
    : "System default \u00b7 silent (agent not running here)";

  const choosePrinter = (value: string) => {
    if (value === BROWSER_VALUE) update({ printMode: "browser", printerName: "" });
    else update({ printMode: "device_server", printerName: value === DEFAULT_VALUE ? "" : value });
  };

  const printTest = async () => {
    setTesting(true);
    try {
      const answer = await services.printManager.printTestPage(
        { printer_name: draft.printerName, paper_width: draft.paperWidth },
        { register: terminal.name, agent },
      );
      if (answer.ok) services.toast({ title: "Test page sent to the printer." });
      else if (answer.reason === "no_device") services.toast({ title: `${agent} isn't running on this computer.`, variant: "destructive" });
      else services.toast({ title: `Print failed: ${answer.reason}`, variant: "destructive" });
    } finally {
      if (mounted.current) setTesting(false);
    }
  };

  const save = async () => {
    setSaving(true);
    try {
      const { data, error } = await services
        .backend()
        .from("pos_terminals")
        .update({ device_config: overrideFromDraft(draft), updated_at: services.now().toISOString() })
        .eq("id", terminal.id)
        .eq("business_id", businessId)
        .select("id");
      if (error) throw error;
      // A register deleted since the list was read matches no row, which the backend
      // answers as a success; nothing was stored, so it must not say "saved".
      if (!Array.isArray(data) || data.length === 0) throw new Error(`${terminal.name} was not found.`);
      services.invalidateHardwareConfig(businessId);
      services.toast({
        title: draft.overrideOn ? `Hardware override saved for ${terminal.name}.` : `${terminal.name} now uses the business default hardware.`,
      });
      onSaved?.();
    } catch (failure) {
      services.toast({ title: `Could not save: ${failureText(failure)}`, variant: "destructive" });
    } finally {
      if (mounted.current) setSaving(false);
    }
  };

  let probeLine: { text: string; ok: boolean } | null = null;
  if (probing) probeLine = { text: "Looking for printers on this computer\u2026", ok: false };
  else if (probe && available) probeLine = { text: `Connected via ${agent} \u00b7 ${counted(printers.length, "printer")} found on this computer`, ok: true };
  else if (probe) {
    probeLine = {
      text: "No print agent is running on this computer \u2014 silent choices fall back to the browser dialog here. Each register checks its own printers.",
      ok: false,
    };
  }

  return (
    <section className="card terminal-hardware" aria-label={`Hardware for ${terminal.name}`}>
      <label className="switch">
        <input type="checkbox" role="switch" checked={draft.overrideOn} onChange={(event) => update({ overrideOn: event.target.checked })} />
        Override hardware for this register
      </label>
      <p className="muted">
        {draft.overrideOn ? "This register uses its own printer / drawer settings below." : "This register uses the business-wide hardware settings."}
      </p>

      {draft.overrideOn ? (
        <div className="device-settings">
          <div className="row">
            <label>
              Printer
              <select value={selectValue} onChange={(event) => choosePrinter(event.target.value)}>
                <option value={BROWSER_VALUE}>Browser print dialog</option>
                <option value={DEFAULT_VALUE}>{defaultLabel}</option>
                {printers.map((name) => (
                  <option key={name} value={name}>{`${name} \u00b7 silent`}</option>
                ))}
                {draft.printerName && !printers.includes(draft.printerName) ? (
                  <option value={draft.printerName}>{`${draft.printerName} \u00b7 silent (not found on this computer)`}</option>
                ) : null}
              </select>
            </label>
            <button type="button" className="secondary" aria-label="Refresh printers" disabled={probing} onClick={() => void runProbe()}>
              Refresh
            </button>
            {available && device ? (
              <button type="button" className="secondary" disabled={testing} onClick={() => void printTest()}>
                Print test
              </button>
            ) : null}
          </div>
          {probeLine ? <p className={probeLine.ok ? "ok" : "muted"}>{probeLine.text}</p> : null}
          <label>
            Paper width
            <select value={String(draft.paperWidth)} onChange={(event) => update({ paperWidth: event.target.value === "58" ? 58 : 80 })}>
              <option value="80">80 mm (standard)</option>
              <option value="58">58 mm (compact)</option>
            </select>
          </label>
          <label className="switch">
            <input type="checkbox" role="switch" checked={draft.autoPrint} onChange={(event) => update({ autoPrint: event.target.checked })} />
            Print receipt automatically
          </label>
          <label className="switch">
            <input
              type="checkbox"
              role="switch"
              checked={device && draft.cashDrawer}
              disabled={!device}
              onChange={(event) => update({ cashDrawer: event.target.checked })}
            />
            Open cash drawer on cash sales
          </label>
          {!device ? <p className="muted">Needs a silent printer — the drawer opens through it.</p> : null}
        </div>
      ) : null}

      <div className="row">
        <button type="button" disabled={saving} onClick={() => void save()}>
          Save
        </button>
      </div>
    </section>
  );
}
