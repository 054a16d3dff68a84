// The work behind the register's status bar: one refresh run at a time (configuration,
// then the printer probe and the card reader side by side, each step bounded), the
// five-minute schedule and the re-check after the connection returns. Hooks adapt it to
// React; everything it touches (backend, print manager, clock, timers, page visibility)
// comes in as a dependency.
import {
  RECONNECT_RECHECK_MS,
  STATUS_REFRESH_MS,
  STATUS_STALE_MS,
  STEP_TIMEOUT_MS,
  type ReaderState,
} from "./device-status";
import type { HardwareConfig, HardwareConfigResult, LoadHardwareConfigOptions } from "./hardware-config";
import type { PrinterProbe } from "./print-manager";
import type { TillReaderCheck, TillReaderChoice } from "./till-reader";
import { withTimeout } from "./with-timeout";

const notAvailable = (): PrinterProbe => ({ available: false, printers: [], defaultPrinter: null });
const TIMED_OUT = "Timed out.";

export interface TillStatusDeps {
  loadHardwareConfig(businessId: string, options: LoadHardwareConfigOptions): Promise<HardwareConfigResult>;
  probe(): Promise<PrinterProbe>;
  isNativeShell(): boolean;
  loadTillReader(businessId: string, storeId: string | null): Promise<TillReaderChoice>;
  checkTillReader(businessId: string, choice: TillReaderChoice): Promise<TillReaderCheck | null>;
  now(): number;
  isPageHidden(): boolean;
}

export interface TillStatusInputs {
  businessId: string | null;
  storeId: string | null;
  enabled: boolean;
}

export interface TillStatusSnapshot {
  config: HardwareConfig | null;
  probe: PrinterProbe | null;
  reader: ReaderState;
  cloudProblem: boolean;
  checking: boolean;
  checkedAt: number | null;
}

export interface TillStatusMonitor {
  getSnapshot(): TillStatusSnapshot;
  subscribe(listener: () => void): () => void;
  /** The owner is mounted with these inputs: refresh at once and on schedule. */
  start(inputs: TillStatusInputs): void;
  /** The owner ended or its inputs are about to change: timers stop, late results are dropped. */
  stop(): void;
  /** The page's network status; a return to online schedules a re-check. */
  setOnline(online: boolean): void;
  refresh(options?: { force?: boolean }): Promise<void>;
  refreshIfStale(): Promise<void>;
}

function inputsKey(inputs: TillStatusInputs): string {
  return JSON.stringify([inputs.businessId, inputs.storeId, inputs.enabled]);
}

export function createTillStatusMonitor(deps: TillStatusDeps): TillStatusMonitor {
  let snapshot: TillStatusSnapshot = { config: null, probe: null, reader: undefined, cloudProblem: false, checking: false, checkedAt: null };
  const listeners = new Set<() => void>();
  let inputs: TillStatusInputs = { businessId: null, storeId: null, enabled: false };
  let mounted = false;
  let inFlight: Promise<void> | null = null;
  let pendingForced = false;
  let lastOnline: boolean | null = null;
  let refreshTimer: ReturnType<typeof setInterval> | null = null;
  let reconnectTimer: ReturnType<typeof setTimeout> | null = null;

  const update = (patch: Partial<TillStatusSnapshot>) => {
    snapshot = { ...snapshot, ...patch };
    for (const listener of [...listeners]) listener();
  };

  const active = () => mounted && inputs.enabled && Boolean(inputs.businessId);

  const cancelReconnect = () => {
    if (reconnectTimer !== null) clearTimeout(reconnectTimer);
    reconnectTimer = null;
  };

  const cancelTimers = () => {
    if (refreshTimer !== null) clearInterval(refreshTimer);
    refreshTimer = null;
    cancelReconnect();
  };

  async function readerStep(businessId: string, storeId: string | null): Promise<TillReaderCheck | null> {
    const failedStep: TillReaderCheck = { provider: null, id: null, status: "error", label: null, error: TIMED_OUT };
    return withTimeout(
      async () => deps.checkTillReader(businessId, await deps.loadTillReader(businessId, storeId)),
      STEP_TIMEOUT_MS,
      failedStep,
    );
  }

  async function run(force: boolean, businessId: string, storeId: string | null): Promise<void> {
    const loaded = await withTimeout(() => deps.loadHardwareConfig(businessId, { force }), STEP_TIMEOUT_MS, null);
    if (!mounted) return;
    const loadFailed = loaded === null || loaded.stale || Boolean(loaded.error);
    let config = snapshot.config;
    if (loaded !== null && (!loadFailed || config === null)) config = loaded.config;
    update({ cloudProblem: loadFailed, config });

    const wantsProbe = config?.print_mode === "device_server" || deps.isNativeShell();
    const [probe, reader] = await Promise.all([
      wantsProbe ? withTimeout(() => deps.probe(), STEP_TIMEOUT_MS, notAvailable()) : Promise.resolve(null),
      readerStep(businessId, storeId),
    ]);
    if (!mounted) return;
    const current = snapshot.reader;
    // A failure before a reader was chosen keeps the reader the till knows, marked failed.
    const keepKnown = reader !== null && reader.status === "error" && reader.id === null && current && current.id !== null;
    update({
      probe,
      reader: keepKnown ? { ...current, status: "error", error: reader.error } : reader,
    });
  }

  function refresh(options: { force?: boolean } = {}): Promise<void> {
    const force = options.force === true;
    if (!active()) return Promise.resolve();
    if (inFlight !== null) {
      if (force) pendingForced = true;
      return inFlight;
    }
    const started = { ...inputs };
    const businessId = started.businessId as string;
    update({ checking: true });
    const current = run(force, businessId, started.storeId)
      .catch(() => undefined)
      .finally(() => {
        if (mounted) update({ checking: false, checkedAt: deps.now() });
        inFlight = null;
        if (!mounted) return;
        if (pendingForced) {
          pendingForced = false;
          void refresh({ force: true });
        } else if (inputsKey(started) !== inputsKey(inputs)) {
          // The store or business changed during the run: its results belong to the old one.
          void refresh();
        }
      });
    inFlight = current;
    return current;
  }

  function refreshIfStale(): Promise<void> {
    const at = snapshot.checkedAt;
    if (at === null || deps.now() - at > STATUS_STALE_MS) return refresh();
    return Promise.resolve();
  }

  function onReconnectTimer(): void {
    reconnectTimer = null;
    if (deps.isPageHidden()) return;
    const at = snapshot.checkedAt;
    const reader = snapshot.reader;
    const readerHealthy = !reader || reader.status === "online";
    if (at !== null && deps.now() - at < STATUS_STALE_MS && readerHealthy) return;
    void refresh({ force: true });
  }

  return {
    getSnapshot: () => snapshot,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    start(next) {
      mounted = true;
      cancelTimers();
      inputs = { ...next };
      if (!active()) return;
      void refresh();
      refreshTimer = setInterval(() => {
        if (!deps.isPageHidden()) void refresh();
      }, STATUS_REFRESH_MS);
    },
    stop() {
      mounted = false;
      cancelTimers();
    },
    setOnline(online) {
      const previous = lastOnline;
      lastOnline = online;
      if (!online) {
        cancelReconnect();
        return;
      }
      if (previous === false && active()) {
        cancelReconnect();
        reconnectTimer = setTimeout(onReconnectTimer, RECONNECT_RECHECK_MS);
      }
    },
    refresh,
    refreshIfStale,
  };
}
