// The sale-complete screen's view of the till's receipt printer: this device's hardware
// settings, loaded once when the screen opens, and the print manager's receipt and
// drawer operations with those settings filled in.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  defaultHardwareConfig,
  type HardwareConfig,
  type HardwareConfigResult,
  type LoadHardwareConfigOptions,
} from "./hardware-config";
import type { DeviceActionResult, PrintManager, ReceiptPrintRequest, ReceiptPrintResult } from "./print-manager";
import { lastKnownHardwareConfig, loadHardwareConfig, printManager } from "./till-devices";

export interface ReceiptPrinterDeps {
  load: (businessId: string | null | undefined, options?: LoadHardwareConfigOptions) => Promise<HardwareConfigResult>;
  /** The settings of the last successful load on this device, answered without a request. */
  lastKnown?: (businessId: string | null | undefined) => HardwareConfigResult | null;
  manager: Pick<PrintManager, "printReceipt" | "openCashDrawer">;
}

export interface ReceiptPrinter {
  /** True until the first load has answered, unless settings of an earlier load are known. */
  loading: boolean;
  config: HardwareConfig;
  register: string | null;
  terminalId: string | null;
  stale: boolean;
  error: string | null;
  /** Reads the backend again, past the cache. */
  refresh(): Promise<HardwareConfigResult>;
  /** The request's own config and register win; absent ones are this device's. */
  printReceipt(request: ReceiptPrintRequest): Promise<ReceiptPrintResult>;
  openCashDrawer(): Promise<DeviceActionResult>;
}

const PAGE_DEPS: ReceiptPrinterDeps = { load: loadHardwareConfig, lastKnown: lastKnownHardwareConfig, manager: printManager };

export interface ReceiptPrinterOptions {
  /**
   * Start from the settings of the last successful load instead of waiting for this one:
   * for a sale kept on the device, whose backend is known not to answer (one that is down
   * is retried for seconds, one that hangs never answers). The load still runs and brings
   * them up to date.
   */
  lastKnownAtOnce?: boolean;
}

export function useReceiptPrinter(
  businessId: string | null | undefined,
  deps: ReceiptPrinterDeps = PAGE_DEPS,
  { lastKnownAtOnce = false }: ReceiptPrinterOptions = {},
): ReceiptPrinter {
  const [initial] = useState(() => (lastKnownAtOnce ? (deps.lastKnown?.(businessId) ?? null) : null));
  const [result, setResult] = useState<HardwareConfigResult | null>(initial);
  // One defaults record per owner, so effects that depend on the config do not rerun.
  const [defaults] = useState(defaultHardwareConfig);
  const mounted = useRef(true);
  const latest = useRef<HardwareConfigResult | null>(initial);
  const { load, manager } = deps;

  const apply = useCallback((answer: HardwareConfigResult) => {
    latest.current = answer;
    if (mounted.current) setResult(answer);
    return answer;
  }, []);

  useEffect(() => {
    mounted.current = true;
    let current = true;
    void load(businessId).then((answer) => {
      if (current) apply(answer);
    });
    return () => {
      current = false;
      mounted.current = false;
    };
  }, [businessId, load, apply]);

  const refresh = useCallback(() => load(businessId, { force: true }).then(apply), [businessId, load, apply]);

  const printReceipt = useCallback(
    (request: ReceiptPrintRequest) => {
      const known = latest.current;
      return manager.printReceipt({
        ...request,
        config: request.config ?? known?.config ?? defaultHardwareConfig(),
        register: request.register !== undefined ? request.register : (known?.register ?? null),
      });
    },
    [manager],
  );

  const openCashDrawer = useCallback(
    () => manager.openCashDrawer(latest.current?.config ?? defaultHardwareConfig()),
    [manager],
  );

  return {
    loading: result === null,
    config: result?.config ?? defaults,
    register: result?.register ?? null,
    terminalId: result?.terminalId ?? null,
    stale: result?.stale ?? false,
    error: result?.error ?? null,
    refresh,
    printReceipt,
    openCashDrawer,
  };
}
