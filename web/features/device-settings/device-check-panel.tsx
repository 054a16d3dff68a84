// The "Devices" panel of the hardware settings: every peripheral at the checkout with a
// live status taken on this computer, the business-wide hardware settings, and a test
// for each device. The state and its texts live in device-check-state.ts, the work in
// use-device-check.ts; this file lays out the cards.
import { CardPaymentsCard } from "./card-payments-card";
import { CustomerDisplayCard } from "./customer-display-card";
import { StatusDot } from "./device-card";
import { CHECKING } from "./device-check-status";
import { PAGE_DEVICE_CHECK_SERVICES, type DeviceCheckServices } from "./device-check-services";
import { DrawerCard } from "./drawer-card";
import { desktopDownloads } from "./download-links";
import { KitchenCard } from "./kitchen-card";
import { LabelPrinterCard, LabelScaleCard } from "./label-cards";
import { PrinterCard } from "./printer-card";
import { ScannerCard } from "./scanner-card";
import { useDeviceCheck } from "./use-device-check";
import "./device-settings.css";

export interface DeviceCheckPanelProps {
  userProfile: { business_id: string | null } | null;
  onOpenRegisters?: () => void;
  services?: DeviceCheckServices;
}

export function DeviceCheckPanel({ userProfile, onOpenRegisters, services = PAGE_DEVICE_CHECK_SERVICES }: DeviceCheckPanelProps) {
  const businessId = userProfile?.business_id || null;
  const check = useDeviceCheck(businessId, services);
  const { state, view, probeHook, health } = check;
  if (!state.loaded) return null;

  const save = (patch: Parameters<typeof check.saveSetting>[0], message: string) => void check.saveSetting(patch, message);

  return (
    <section className="card device-panel" aria-labelledby="device-panel-title">
      <header className="device-panel-head">
        <h2 id="device-panel-title">Devices</h2>
        <p className="muted">
          {"Every peripheral at the checkout with its live status \u2014 the way a supermarket lane shows it. Status is checked on this computer"}
          {state.registerName ? ` (register \u201c${state.registerName}\u201d)` : ""}
          {"; the card reader is checked through Stripe. The settings below are the defaults for every register."}
        </p>
        {view.overrideNote ? (
          <p className="device-override-note" role="note">
            {`Status reflects register \u201c${state.registerName ?? ""}\u201d, which overrides these business defaults.`}
            {onOpenRegisters ? (
              <>
                {" Edit its override under "}
                <button type="button" className="link" onClick={onOpenRegisters}>Registers</button>
                {"."}
              </>
            ) : (
              " Edit its override under Registers."
            )}
          </p>
        ) : null}
        <div className="device-summary row">
          <p className="device-status" data-tone={view.summary.tone} aria-label="Device summary">
            <StatusDot tone={view.summary.tone} />
            <strong>{view.summary.label}</strong>
          </p>
          {view.checkedText !== null ? <span className="muted">{view.checkedText}</span> : null}
          <button type="button" aria-label="Check all devices" disabled={view.anyChecking} onClick={() => void check.checkAll()}>
            {view.anyChecking ? CHECKING : "Check all"}
          </button>
        </div>
      </header>

      <PrinterCard
        view={view}
        probe={probeHook.probe}
        probeChecking={probeHook.checking}
        businessHardware={state.businessHardware}
        busyAction={state.busyAction}
        agentHelpOpen={state.agentHelpOpen}
        downloads={desktopDownloads(services.desktopDownloadBase, services.isMac())}
        printAgentDownloadUrl={services.printAgentDownloadUrl}
        onConnectPrinter={(name) => void check.connectPrinter(name)}
        onPrintTest={() => void check.printTest()}
        onToggleAgentHelp={check.toggleAgentHelp}
        onCheckAgain={() => void check.refreshProbeWithMessage()}
        onSave={save}
      />
      <DrawerCard
        view={view}
        businessHardware={state.businessHardware}
        busyAction={state.busyAction}
        onDrawerTest={() => void check.drawerTest()}
        onSave={save}
      />
      <ScannerCard status={view.scanner} scanner={check.scanner} />
      <CardPaymentsCard
        view={view}
        businessHardware={state.businessHardware}
        readers={check.readers}
        machineLabelDraft={state.machineLabelDraft}
        onTypeMachineLabel={check.typeMachineLabel}
        onCommitMachineLabel={check.commitMachineLabel}
        onSave={save}
      />
      <CustomerDisplayCard status={view.display} extended={check.screens.extended} onOpen={() => void check.openDisplay()} />
      {check.restaurant ? (
        <KitchenCard status={view.kitchen} checking={health.state === "checking" || state.kitchenCounting} onCheck={check.checkKitchen} />
      ) : null}
      {check.weighs ? <LabelScaleCard status={view.scale} variableMeasure={state.variableMeasure} /> : null}
      {!check.restaurant ? <LabelPrinterCard /> : null}

      <p className="muted device-panel-foot">
        {"Status is checked from this computer. Devices attached to other registers are checked on those registers."}
        {onOpenRegisters ? (
          <>
            {" Need a different printer on one register? "}
            <button type="button" className="link" onClick={onOpenRegisters}>Open Registers</button>
            {" and use the printer icon on that register."}
          </>
        ) : (
          " A single register can override these under Registers."
        )}
      </p>
    </section>
  );
}
