// The register's status bar: whether the till is online and its devices are ready.
// The runs and their schedule live in the till status monitor; this hook feeds it the
// owner's inputs and network status and turns its snapshot into rows and a summary.
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { isNativeShell } from "@/shared/shell/native-shell";
import { useNetworkStatus } from "@/shared/network/use-network-status";
import { buildConnectivityItems, summarizeConnectivity, type ConnectivityItem, type StatusTone } from "./device-status";
import { bridgeLabel } from "./print-manager";
import { loadHardwareConfig, printManager } from "./till-devices";
import { checkTillReader, loadTillReader } from "./till-reader";
import { createTillStatusMonitor, type TillStatusDeps } from "./till-status-monitor";

export interface PosConnectivityOptions {
  businessId?: string | null;
  storeId?: string | null;
  /** Customer displays showing the live cart, as the caller counts them. */
  displays?: number;
  enabled?: boolean;
}

export interface TillStatus {
  tone: StatusTone;
  label: string;
  issues: number;
  items: ConnectivityItem[];
  refresh(options?: { force?: boolean }): Promise<void>;
  refreshIfStale(): Promise<void>;
  checking: boolean;
  checkedAt: number | null;
  isOnline: boolean;
}

export interface PosConnectivityDeps extends TillStatusDeps {
  /** The label of the device bridge users know. */
  agentLabel(): string;
  /** The page's online flag; the hook re-renders when it changes. */
  useOnline(): boolean;
}

const PAGE_DEPS: PosConnectivityDeps = {
  loadHardwareConfig: (businessId, options) => loadHardwareConfig(businessId, options),
  probe: () => printManager.probe(),
  isNativeShell: () => isNativeShell(),
  loadTillReader: (businessId, storeId) => loadTillReader(businessId, storeId),
  checkTillReader: (businessId, choice) => checkTillReader(businessId, choice),
  now: () => Date.now(),
  isPageHidden: () => typeof document !== "undefined" && document.visibilityState === "hidden",
  agentLabel: () => bridgeLabel(printManager.bridgeName()),
  useOnline: useNetworkStatus,
};

export function usePosConnectivity(options: PosConnectivityOptions = {}, deps: PosConnectivityDeps = PAGE_DEPS): TillStatus {
  const { businessId = null, storeId = null, displays = 0, enabled = true } = options;
  const [monitor] = useState(() => createTillStatusMonitor(deps));
  const snapshot = useSyncExternalStore(monitor.subscribe, monitor.getSnapshot, monitor.getSnapshot);
  const isOnline = deps.useOnline();

  useEffect(() => {
    monitor.start({ businessId: businessId || null, storeId: storeId || null, enabled });
    return () => monitor.stop();
  }, [monitor, businessId, storeId, enabled]);

  useEffect(() => {
    monitor.setOnline(isOnline);
  }, [monitor, isOnline]);

  const { cloudProblem, config, probe, reader, checking, checkedAt } = snapshot;
  const agent = deps.agentLabel();
  const items = useMemo(
    () => buildConnectivityItems({ online: isOnline, cloudProblem, config, probe, reader, displays, agent }),
    [isOnline, cloudProblem, config, probe, reader, displays, agent],
  );
  const summary = useMemo(() => summarizeConnectivity(isOnline, items, checkedAt), [isOnline, items, checkedAt]);

  return { ...summary, items, refresh: monitor.refresh, refreshIfStale: monitor.refreshIfStale, checking, checkedAt, isOnline };
}
