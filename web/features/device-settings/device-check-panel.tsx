// The "Devices" panel of the hardware settings: every peripheral at the checkout with a
// live status taken on this computer, the business-wide hardware settings, and a test
// for each device.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useNavigate } from "react-router-dom";
import { useBusinessType as useShellBusinessType, type BusinessTypeState } from "@/shared/session/use-business-type";
import { toast as pageToast, type ToastOptions } from "@/shared/ui/toast";
import {
  openCustomerDisplayWindow as openPageDisplayWindow,
  useScreenDetails as usePageScreenDetails,
  type CustomerDisplayOpenResult,
  type ScreenDetailsState,
} from "@/features/till/customer-display-window";
import { formatRelativeTime, resolvePrinterTarget, type StatusTone } from "@/features/till/device-status";
import { normalizeHardwareConfig, type HardwareConfig, type HardwareConfigResult } from "@/features/till/hardware-config";
import type { PrintManager, PrinterProbe } from "@/features/till/print-manager";
import {
  loadHardwareConfig as loadPageHardwareConfig,
  printManager as pagePrintManager,
  saveBusinessHardware as savePageBusinessHardware,
} from "@/features/till/till-devices";
import { useCardReaders as usePageCardReaders, type CardReaders } from "@/features/till/use-card-readers";
import { useDeviceManagerHealth as usePageDeviceManagerHealth, type DeviceManagerHealth } from "@/features/till/use-device-manager-health";
import { useDisplayPresence as usePageDisplayPresence, type DisplayPresence } from "@/features/till/use-display-presence";
import { usePrintAgentProbe as usePagePrintAgentProbe, type PrintAgentProbe } from "@/features/till/use-print-agent-probe";
import { useScannerTest as usePageScannerTest, type ScannerTest } from "@/features/till/use-scanner-test";
import { useTicker } from "@/features/till/use-ticker";
import { DeviceCard, StatusDot } from "./device-card";
import { DeviceIcon } from "./device-icons";
import {
  CARD_MODE_CHOICES,
  CHECKING,
  DEFAULT_PRINTER_VALUE,
  MACHINE_LABEL_MAX,
  SYSTEM_DEFAULT,
  cardPaymentsStatus,
  displayCardStatus,
  drawerCardStatus,
  kitchenCardStatus,
  overridesBusiness,
  panelSummary,
  printerCardStatus,
  probeMessage,
  readerLineLabel,
  readerLineStatus,
  scaleCardStatus,
  scaleConfigured,
  scannerCardStatus,
  suggestedPrinter,
} from "./device-check-status";
import { PRINT_AGENT_DOWNLOAD_URL, desktopDownloadBase, desktopDownloads, thisComputerIsMac } from "./download-links";
import { pageSettingsBackend, type SettingsBackend } from "./settings-backend";
import "./device-settings.css";

/** Everything the panel reaches outside itself; the page's own services by default. */
export interface DeviceCheckServices {
  backend: () => SettingsBackend;
  loadHardwareConfig: (businessId: string, options: { force: boolean }) => Promise<HardwareConfigResult>;
  saveBusinessHardware: (businessId: string, patch: Partial<HardwareConfig>) => Promise<HardwareConfig>;
  printManager: Pick<PrintManager, "printTestPage" | "openCashDrawer">;
  openCustomerDisplayWindow: () => Promise<CustomerDisplayOpenResult>;
  usePrintAgentProbe: () => PrintAgentProbe;
  useCardReaders: (businessId: string | null) => CardReaders;
  useScannerTest: () => ScannerTest;
  useScreenDetails: () => ScreenDetailsState;
  useDisplayPresence: (businessId: string | null, enabled: boolean) => DisplayPresence;
  useDeviceManagerHealth: (businessId: string | null, enabled: boolean) => DeviceManagerHealth;
  useBusinessType: () => BusinessTypeState;
  toast: (options: ToastOptions) => unknown;
  now: () => number;
  isMac: () => boolean;
  desktopDownloadBase: string;
  printAgentDownloadUrl: string;
}

export const PAGE_DEVICE_CHECK_SERVICES: DeviceCheckServices = {
  backend: pageSettingsBackend,
  loadHardwareConfig: (businessId, options) => loadPageHardwareConfig(businessId, options),
  saveBusinessHardware: (businessId, patch) => savePageBusinessHardware(businessId, patch),
  printManager: pagePrintManager,
  openCustomerDisplayWindow: () => openPageDisplayWindow(),
  usePrintAgentProbe: () => usePagePrintAgentProbe(),
  useCardReaders: (businessId) => usePageCardReaders(businessId),
  useScannerTest: () => usePageScannerTest(),
  useScreenDetails: () => usePageScreenDetails(),
  useDisplayPresence: (businessId, enabled) => usePageDisplayPresence(businessId, enabled),
  useDeviceManagerHealth: (businessId, enabled) => usePageDeviceManagerHealth(businessId, enabled),
  useBusinessType: () => useShellBusinessType(),
  toast: pageToast,
  now: () => Date.now(),
  isMac: thisComputerIsMac,
  desktopDownloadBase: desktopDownloadBase(),
  printAgentDownloadUrl: PRINT_AGENT_DOWNLOAD_URL,
};

export interface DeviceCheckPanelProps {
  userProfile: { business_id: string | null } | null;
  onOpenRegisters?: () => void;
  services?: DeviceCheckServices;
}

type BusyAction = "print" | "drawer" | null;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function failureText(failure: unknown): string {
  if (failure instanceof Error && failure.message) return failure.message;
  if (isRecord(failure) && typeof failure.message === "string" && failure.message) return failure.message;
  return typeof failure === "string" && failure ? failure : "unknown error";
}

const ICONS = {
  printer: <DeviceIcon name="printer" />,
  drawer: <DeviceIcon name="drawer" />,
  scanner: <DeviceIcon name="scanner" />,
  card: <DeviceIcon name="card" />,
  display: <DeviceIcon name="display" />,
  kitchen: <DeviceIcon name="kitchen" />,
  scale: <DeviceIcon name="scale" />,
  labels: <DeviceIcon name="labels" />,
};

export function DeviceCheckPanel({ userProfile, onOpenRegisters, services = PAGE_DEVICE_CHECK_SERVICES }: DeviceCheckPanelProps) {
  const businessId = userProfile?.business_id || null;
  const navigate = useNavigate();
  const { businessType, industryProfile } = services.useBusinessType();
  const restaurant = businessType === "restaurant";
  const weighs = industryProfile.traits.includes("weighed");

  useTicker(30_000);
  const probeHook = services.usePrintAgentProbe();
  const readers = services.useCardReaders(businessId);
  const scanner = services.useScannerTest();
  const screens = services.useScreenDetails();
  const presence = services.useDisplayPresence(businessId, Boolean(businessId));
  const health = services.useDeviceManagerHealth(businessId, restaurant);

  const [loaded, setLoaded] = useState(false);
  const [businessHardware, setBusinessHardware] = useState<HardwareConfig>(() => normalizeHardwareConfig({}));
  const [effectiveConfig, setEffectiveConfig] = useState<HardwareConfig | null>(null);
  const [registerName, setRegisterName] = useState<string | null>(null);
  const [terminalId, setTerminalId] = useState<string | null>(null);
  const [variableMeasure, setVariableMeasure] = useState<unknown>(null);
  const [businessName, setBusinessName] = useState("");
  const [busyAction, setBusyAction] = useState<BusyAction>(null);
  const [agentHelpOpen, setAgentHelpOpen] = useState(false);
  const [pendingKitchenTickets, setPendingKitchenTickets] = useState<number | null>(null);
  const [machineLabelDraft, setMachineLabelDraft] = useState<string | null>(null);
  const [checkingAll, setCheckingAll] = useState(false);
  const [kitchenCounting, setKitchenCounting] = useState(false);

  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // The hooks' latest answers, so effects and handlers never act on an old render's.
  const latest = useRef({ services, probeHook, readers, scanner, screens, health, restaurant, businessHardware });
  latest.current = { services, probeHook, readers, scanner, screens, health, restaurant, businessHardware };

  const toast = useCallback((options: ToastOptions) => {
    latest.current.services.toast(options);
  }, []);

  const load = useCallback(async (): Promise<void> => {
    if (!businessId) return;
    const { backend, loadHardwareConfig } = latest.current.services;
    const readRow = async () => {
      const { data, error } = await backend().from("businesses").select("name, settings").eq("id", businessId).maybeSingle();
      return error ? null : { row: data };
    };
    const [business, hardware] = await Promise.all([
      readRow().catch(() => null),
      loadHardwareConfig(businessId, { force: true }).catch(() => null),
    ]);
    if (!mounted.current) return;
    // A failed read keeps what is shown (the defaults on the first load) rather than
    // flipping every switch back to its default on a passing network error.
    if (business) {
      const settings = isRecord(business.row?.settings) ? business.row.settings : {};
      setBusinessHardware(normalizeHardwareConfig(isRecord(settings.hardware) ? settings.hardware : {}));
      setVariableMeasure(settings.variable_measure ?? null);
      setBusinessName(typeof business.row?.name === "string" ? business.row.name : "");
    }
    setEffectiveConfig(hardware ? normalizeHardwareConfig(hardware.config) : null);
    setRegisterName(hardware?.register ?? null);
    setTerminalId(hardware?.terminalId ?? null);
    setLoaded(true);
  }, [businessId]);

  const countKitchen = useCallback(async (): Promise<void> => {
    if (!businessId) return;
    setKitchenCounting(true);
    try {
      const { count, error } = await latest.current.services
        .backend()
        .from("kitchen_orders")
        .select("id", { count: "exact", head: true })
        .eq("business_id", businessId)
        .eq("status", "pending");
      if (!error && mounted.current) setPendingKitchenTickets(count ?? 0);
    } catch {
      // The count is a hint on the card; a failed one leaves the last known.
    } finally {
      if (mounted.current) setKitchenCounting(false);
    }
  }, [businessId]);

  useEffect(() => {
    if (!businessId) return;
    void load();
    void latest.current.probeHook.refresh();
    if (latest.current.restaurant) {
      latest.current.health.check();
      void countKitchen();
    }
  }, [businessId, load, countKitchen]);

  const readersCheckedOnce = useRef(false);
  useEffect(() => {
    if (readers.configured === true && !readersCheckedOnce.current) {
      readersCheckedOnce.current = true;
      void latest.current.readers.check();
    }
  }, [readers.configured]);

  const saveSetting = useCallback(
    async (patch: Partial<HardwareConfig>, message?: string): Promise<void> => {
      if (!businessId) return;
      const kept = latest.current.businessHardware;
      setBusinessHardware(normalizeHardwareConfig({ ...kept, ...patch }));
      const { saveBusinessHardware, loadHardwareConfig } = latest.current.services;
      try {
        const saved = await saveBusinessHardware(businessId, patch);
        if (mounted.current) setBusinessHardware(normalizeHardwareConfig(saved));
        const reloaded = await loadHardwareConfig(businessId, { force: true }).catch(() => null);
        if (reloaded?.config && mounted.current) setEffectiveConfig(normalizeHardwareConfig(reloaded.config));
        if (message) toast({ title: message });
      } catch (failure) {
        if (mounted.current) setBusinessHardware(kept);
        toast({ title: `Could not save: ${failureText(failure)}`, variant: "destructive" });
      }
    },
    [businessId, toast],
  );

  const connectPrinter = useCallback(
    (name: string) =>
      saveSetting({ print_mode: "device_server", printer_name: name }, `Receipts will print silently to ${name || "the system default printer"}.`),
    [saveSetting],
  );

  if (!loaded) return null;

  const now = services.now();
  const agent = probeHook.bridgeLabel;
  const probe: PrinterProbe | null = probeHook.probe;
  const available = probe?.available === true;
  const inForce = effectiveConfig ?? businessHardware;
  const device = inForce.print_mode === "device_server";
  const target = resolvePrinterTarget(inForce, probe);

  const printerStatus = printerCardStatus({ probe, checking: probeHook.checking, agent, config: inForce });
  const drawerStatus = drawerCardStatus(inForce, printerStatus, target.name);
  const scannerStatus = scannerCardStatus({ armed: scanner.armed, lastScan: scanner.lastScan, now });
  const cardStatus = cardPaymentsStatus({ config: inForce, configured: readers.configured, checking: readers.checking, readers: readers.readers });
  const displayStatus = displayCardStatus(presence.displays, screens.extended);
  const kitchenStatus = kitchenCardStatus(health.state, pendingKitchenTickets);
  const scaleStatus = scaleCardStatus(variableMeasure);

  const tones: StatusTone[] = [printerStatus.tone, drawerStatus.tone, scannerStatus.tone, cardStatus.tone, displayStatus.tone];
  if (restaurant) tones.push(kitchenStatus.tone);
  if (weighs) tones.push(scaleStatus.tone);
  const summary = panelSummary(tones, probe !== null);

  const anyChecking = checkingAll || probeHook.checking || readers.checking || health.state === "checking";
  const checkedTimes = [probeHook.checkedAt, readers.checkedAt, health.checkedAt].filter((at): at is number => typeof at === "number");
  const lastChecked = checkedTimes.length > 0 ? Math.max(...checkedTimes) : null;

  const suggested = printerStatus.label === "Ready to connect" ? suggestedPrinter(probe) : null;
  const hasOverride = terminalId !== null && effectiveConfig !== null && overridesBusiness(effectiveConfig, businessHardware);

  const refreshProbeWithMessage = async () => {
    const answer = await probeHook.refresh().catch(() => null);
    toast({ title: probeMessage(answer, agent) });
  };

  const checkAll = async () => {
    setCheckingAll(true);
    scanner.clear();
    screens.refresh();
    if (restaurant) health.check();
    try {
      const [answer] = await Promise.all([
        probeHook.refresh().catch(() => null),
        readers.check().catch(() => undefined),
        load(),
        restaurant ? countKitchen() : Promise.resolve(),
      ]);
      toast({ title: "All devices checked", description: probeMessage(answer, agent) });
    } finally {
      if (mounted.current) setCheckingAll(false);
    }
  };

  const printTest = async () => {
    setBusyAction("print");
    try {
      const answer = await services.printManager.printTestPage(inForce, { businessName, register: registerName, agent });
      if (answer.ok) toast({ title: "Test page sent to the printer." });
      else if (answer.reason === "no_device") toast({ title: `${agent} isn't running on this computer.`, variant: "destructive" });
      else toast({ title: `Print failed: ${answer.reason}`, variant: "destructive" });
    } finally {
      if (mounted.current) setBusyAction(null);
    }
  };

  const drawerTest = async () => {
    setBusyAction("drawer");
    try {
      const answer = await services.printManager.openCashDrawer(inForce);
      if (answer.ok) toast({ title: "Drawer pulse sent. If it stayed shut, check the RJ-11 cable into the printer." });
      else if (answer.reason === "no_device") toast({ title: `${agent} isn't running on this computer.`, variant: "destructive" });
      else toast({ title: `Could not open the drawer: ${answer.reason}`, variant: "destructive" });
    } finally {
      if (mounted.current) setBusyAction(null);
    }
  };

  const openDisplay = async () => {
    const answer = await services.openCustomerDisplayWindow();
    if (answer === "second_screen") toast({ title: "Customer display opened on the second screen." });
    else if (answer === "popup") toast({ title: "Move the display to your customer screen, then press F11 (\u2303\u2318F on Mac) for full screen." });
    else toast({ title: "The browser blocked the pop-up. Allow pop-ups for this site and try again.", variant: "destructive" });
  };

  const checkKitchen = () => {
    health.check();
    void countKitchen();
  };

  const commitMachineLabel = () => {
    if (machineLabelDraft === null) return;
    const label = machineLabelDraft.trim();
    setMachineLabelDraft(null);
    if (label === businessHardware.card_machine_label) return;
    void saveSetting({ card_machine_label: label }, label ? `Card machine saved as "${label}".` : "Machine name cleared.");
  };

  const onMachineKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      commitMachineLabel();
    }
  };

  // The printer select shows the business record, not this register's override.
  const businessDevice = businessHardware.print_mode === "device_server";
  const businessPrinter = businessDevice ? businessHardware.printer_name : "";
  const printerValue = businessPrinter || DEFAULT_PRINTER_VALUE;
  const listed = probe?.printers ?? [];
  const downloads = desktopDownloads(services.desktopDownloadBase, services.isMac());

  return (
    <section className="card device-panel" aria-labelledby="device-panel-title">
      <header className="device-panel-head">
        <h2 id="device-panel-title">Devices</h2>
        <p className="muted">
          {"Every peripheral at the checkout with its live status \u2014 the way a supermarket lane shows it. Status is checked on this computer"}
          {registerName ? ` (register \u201c${registerName}\u201d)` : ""}
          {"; the card reader is checked through Stripe. The settings below are the defaults for every register."}
        </p>
        {hasOverride ? (
          <p className="device-override-note" role="note">
            {`Status reflects register \u201c${registerName ?? ""}\u201d, which overrides these business defaults.`}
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
          <p className="device-status" data-tone={summary.tone} aria-label="Device summary">
            <StatusDot tone={summary.tone} />
            <strong>{summary.label}</strong>
          </p>
          {lastChecked !== null && !anyChecking ? <span className="muted">{`Checked ${formatRelativeTime(lastChecked, now)}`}</span> : null}
          <button type="button" aria-label="Check all devices" disabled={anyChecking} onClick={() => void checkAll()}>
            {anyChecking ? CHECKING : "Check all"}
          </button>
        </div>
      </header>

      <DeviceCard
        icon={ICONS.printer}
        title="Receipt printer"
        status={printerStatus}
        actions={
          <>
            {available && suggested ? (
              <button type="button" onClick={() => void connectPrinter(probe?.defaultPrinter ? "" : suggested)}>{`Use ${suggested}`}</button>
            ) : null}
            {available && target.hasTarget ? (
              <button type="button" disabled={busyAction === "print"} onClick={() => void printTest()}>Print test</button>
            ) : null}
            {!available ? (
              <button type="button" className={device ? "secondary" : "primary"} aria-expanded={agentHelpOpen} onClick={() => setAgentHelpOpen((open) => !open)}>
                Set up silent printing
              </button>
            ) : null}
            <button type="button" className="secondary" disabled={probeHook.checking} onClick={() => void refreshProbeWithMessage()}>
              {probeHook.checking ? CHECKING : "Check again"}
            </button>
          </>
        }
      >
        {!available && agentHelpOpen ? (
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
              <a href={services.printAgentDownloadUrl} target="_blank" rel="noopener noreferrer">Get QZ Tray</a>
            </div>
          </div>
        ) : null}
        <div className="device-settings">
          {available ? (
            <label>
              Printer <span className="muted">· default for all registers</span>
              <select value={printerValue} onChange={(event) => void connectPrinter(event.target.value === DEFAULT_PRINTER_VALUE ? "" : event.target.value)}>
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
              onChange={(event) => void saveSetting({ paper_width: event.target.value === "58" ? 58 : 80 }, "Paper width saved.")}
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
              onChange={(event) =>
                void saveSetting({ auto_print: event.target.checked }, event.target.checked ? "Receipts will print automatically." : "Auto-print turned off.")
              }
            />
            Print receipt automatically
          </label>
          <p className="muted">When a sale completes, instead of tapping Print.</p>
        </div>
      </DeviceCard>

      <DeviceCard
        icon={ICONS.drawer}
        title="Cash drawer"
        status={drawerStatus}
        actions={
          inForce.cash_drawer && device ? (
            <button
              type="button"
              disabled={busyAction === "drawer" || !available}
              title={available ? undefined : "Connect the receipt printer first"}
              onClick={() => void drawerTest()}
            >
              Test cash drawer
            </button>
          ) : null
        }
      >
        <label className="switch">
          <input
            type="checkbox"
            role="switch"
            aria-label="Open cash drawer on cash sales"
            checked={businessHardware.cash_drawer}
            onChange={(event) => void saveSetting({ cash_drawer: event.target.checked }, event.target.checked ? "Cash drawer enabled." : "Cash drawer disabled.")}
          />
          Open on cash sales
        </label>
        <p className="muted">Sends the drawer-kick pulse with the receipt when the sale took cash.</p>
      </DeviceCard>

      <DeviceCard
        icon={ICONS.scanner}
        title="Barcode scanner"
        status={scannerStatus}
        actions={
          scanner.armed ? (
            <button type="button" className="secondary" onClick={scanner.disarm}>Cancel</button>
          ) : (
            <button type="button" onClick={scanner.arm}>{scannerStatus.tone === "ok" ? "Test again" : "Scan to test"}</button>
          )
        }
      />

      <DeviceCard
        icon={ICONS.card}
        title="Card payments"
        status={cardStatus}
        actions={
          inForce.card_mode === "standalone" ? null : readers.configured ? (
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
                  if (businessHardware.card_mode !== choice.mode) void saveSetting({ card_mode: choice.mode }, choice.saved);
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
              onChange={(event) => setMachineLabelDraft(Array.from(event.target.value).slice(0, MACHINE_LABEL_MAX).join(""))}
              onBlur={commitMachineLabel}
              onKeyDown={onMachineKey}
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
        {businessHardware.card_mode !== "standalone" && (readers.testMode || readers.keyMode === "test") ? (
          <p className="muted">Test mode — real cards will not be charged.</p>
        ) : null}
      </DeviceCard>

      <DeviceCard
        icon={ICONS.display}
        title="Customer display"
        status={displayStatus}
        actions={<button type="button" onClick={() => void openDisplay()}>{screens.extended ? "Open on second screen" : "Open display"}</button>}
      />

      {restaurant ? (
        <DeviceCard
          icon={ICONS.kitchen}
          title="Kitchen display"
          status={kitchenStatus}
          actions={
            <>
              <button type="button" onClick={() => void navigate("/kitchen")}>Open kitchen display</button>
              <button type="button" className="secondary" disabled={health.state === "checking" || kitchenCounting} onClick={checkKitchen}>
                Check
              </button>
            </>
          }
        />
      ) : null}

      {weighs ? (
        <DeviceCard
          icon={ICONS.scale}
          title="Label scale"
          status={scaleStatus}
          actions={
            <button type="button" onClick={() => document.getElementById("variable-measure-panel")?.scrollIntoView?.({ behavior: "smooth" })}>
              {scaleConfigured(variableMeasure) ? "Edit barcode format" : "Configure"}
            </button>
          }
        />
      ) : null}

      {!restaurant ? (
        <DeviceCard
          icon={ICONS.labels}
          title="Label printer"
          status={{
            tone: "idle",
            label: "Browser print dialog",
            detail: "Barcode and shelf labels print through the browser print dialog from Labels & Marking \u2014 pick your label printer there.",
          }}
        />
      ) : null}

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

