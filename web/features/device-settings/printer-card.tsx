// The receipt printer card: its status, the print agent choice while none runs, the
// business-wide printer, paper width and auto-print, and the printer's tests.
import type { PrinterProbe } from "@/features/till/print-manager";
import type { HardwareConfig } from "@/features/till/hardware-config";
import { DeviceCard } from "./device-card";
import { CHECKING, DEFAULT_PRINTER_VALUE, SYSTEM_DEFAULT } from "./device-check-status";
import type { BusyAction, DeviceCheckView } from "./device-check-state";
import { DeviceIcon } from "./device-icons";
import type { DesktopDownloads } from "./download-links";

export interface PrinterCardProps {
  view: DeviceCheckView;
  probe: PrinterProbe | null;
  probeChecking: boolean;
  businessHardware: HardwareConfig;
  busyAction: BusyAction;
  agentHelpOpen: boolean;
  downloads: DesktopDownloads;
  printAgentDownloadUrl: string;
  onConnectPrinter: (name: string) => void;
  onPrintTest: () => void;
  onToggleAgentHelp: () => void;
  onCheckAgain: () => void;
  onSave: (patch: Partial<HardwareConfig>, message: string) => void;
}

export function PrinterCard({
  view,
  probe,
  probeChecking,
  businessHardware,
  busyAction,
  agentHelpOpen,
  downloads,
  printAgentDownloadUrl,
  onConnectPrinter,
  onPrintTest,
  onToggleAgentHelp,
  onCheckAgain,
  onSave,
}: PrinterCardProps) {
  const { available, suggested, businessPrinter } = view;
  const listed = probe?.printers ?? [];
  return (
    <DeviceCard
      icon={<DeviceIcon name="printer" />}
      title="Receipt printer"
      status={view.printer}
      actions={
        <>
          {suggested ? (
            <button type="button" onClick={() => onConnectPrinter(view.suggestedSaves)}>{`Use ${suggested}`}</button>
          ) : null}
          {view.printTestShown ? (
            <button type="button" disabled={busyAction === "print"} onClick={onPrintTest}>Print test</button>
          ) : null}
          {!available ? (
            <button type="button" className={view.device ? "secondary" : "primary"} aria-expanded={agentHelpOpen} onClick={onToggleAgentHelp}>
              Set up silent printing
            </button>
          ) : null}
          <button type="button" className="secondary" disabled={probeChecking} onClick={onCheckAgain}>
            {probeChecking ? CHECKING : "Check again"}
          </button>
        </>
      }
    >
      {!available && agentHelpOpen ? <AgentChoice downloads={downloads} printAgentDownloadUrl={printAgentDownloadUrl} /> : null}
      <div className="device-settings">
        {available ? (
          <label>
            Printer <span className="muted">· default for all registers</span>
            <select value={view.printerSelectValue} onChange={(event) => onConnectPrinter(event.target.value === DEFAULT_PRINTER_VALUE ? "" : event.target.value)}>
              <option value={DEFAULT_PRINTER_VALUE}>{probe?.defaultPrinter ? `${SYSTEM_DEFAULT} (${probe.defaultPrinter})` : SYSTEM_DEFAULT}</option>
              {listed.map((name) => (
                <option key={name} value={name}>{name}</option>
              ))}
              {businessPrinter && !listed.includes(businessPrinter) ? (
                <option value={businessPrinter}>{`${businessPrinter} (not found on this computer)`}</option>
              ) : null}
            </select>
          </label>
        ) : null}
        <label>
          Paper width
          <select
            value={String(businessHardware.paper_width)}
            onChange={(event) => onSave({ paper_width: event.target.value === "58" ? 58 : 80 }, "Paper width saved.")}
          >
            <option value="80">80 mm (standard)</option>
            <option value="58">58 mm (compact)</option>
          </select>
        </label>
        <label className="switch">
          <input
            type="checkbox"
            role="switch"
            checked={businessHardware.auto_print}
            onChange={(event) => onSave({ auto_print: event.target.checked }, event.target.checked ? "Receipts will print automatically." : "Auto-print turned off.")}
          />
          Print receipt automatically
        </label>
        <p className="muted">When a sale completes, instead of tapping Print.</p>
      </div>
    </DeviceCard>
  );
}

function AgentChoice({ downloads, printAgentDownloadUrl }: { downloads: DesktopDownloads; printAgentDownloadUrl: string }) {
  return (
    <div className="device-agent-choice">
      <p>Silent printing needs a small print agent on this computer. Pick one:</p>
      <div className="device-agent">
        <h4>
          Korvane Desktop <span className="badge">Recommended</span>
        </h4>
        <p className="muted">
          Our checkout app for Windows and macOS. Drives USB, network and Bluetooth receipt printers and the cash drawer directly — no extra software.
        </p>
        <a href={downloads.primary.url} target="_blank" rel="noopener noreferrer">{`Download for ${downloads.primary.platform}`}</a>{" "}
        <a href={downloads.other.url} target="_blank" rel="noopener noreferrer">{downloads.other.label}</a>
      </div>
      <div className="device-agent">
        <h4>QZ Tray</h4>
        <p className="muted">
          Free print agent that works with this web app in Chrome, Edge, Safari and Firefox. Install it, keep it running, then choose Check again.
        </p>
        <a href={printAgentDownloadUrl} target="_blank" rel="noopener noreferrer">Get QZ Tray</a>
      </div>
    </div>
  );
}
