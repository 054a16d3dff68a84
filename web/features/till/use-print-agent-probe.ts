// The printer probe of the device views: asks the print manager's device bridge which
// printers it sees. A refresh lasts at least a moment, so a fast answer does not flash.
import { useCallback, useState } from "react";
import { isNativeShell } from "@/shared/shell/native-shell";
import { PROBE_MIN_MS } from "./device-status";
import { bridgeLabel, type PrintManager, type PrinterProbe } from "./print-manager";
import { printManager } from "./till-devices";
import { useMountedRef } from "./use-mounted-ref";

export interface PrintAgentProbe {
  probe: PrinterProbe | null;
  checking: boolean;
  checkedAt: number | null;
  refresh(): Promise<PrinterProbe>;
  bridge: string;
  bridgeLabel: string;
  isNative: boolean;
}

export interface PrintAgentProbeDeps {
  manager: Pick<PrintManager, "probe" | "bridgeName">;
  isNativeShell: () => boolean;
  now: () => number;
}

const PAGE_DEPS: PrintAgentProbeDeps = { manager: printManager, isNativeShell: () => isNativeShell(), now: () => Date.now() };

const NOT_AVAILABLE = (): PrinterProbe => ({ available: false, printers: [], defaultPrinter: null });

export function usePrintAgentProbe(deps: PrintAgentProbeDeps = PAGE_DEPS): PrintAgentProbe {
  const [probe, setProbe] = useState<PrinterProbe | null>(null);
  const [checking, setChecking] = useState(false);
  const [checkedAt, setCheckedAt] = useState<number | null>(null);
  const mounted = useMountedRef();
  const { manager, now } = deps;

  const refresh = useCallback(async (): Promise<PrinterProbe> => {
    if (mounted.current) setChecking(true);
    const shortest = new Promise<void>((resolve) => setTimeout(resolve, PROBE_MIN_MS));
    let answer: PrinterProbe;
    try {
      answer = await manager.probe();
    } catch {
      answer = NOT_AVAILABLE();
    }
    await shortest;
    if (mounted.current) {
      setProbe(answer);
      setChecking(false);
      setCheckedAt(now());
    }
    return answer;
  }, [manager, now, mounted]);

  const bridge = manager.bridgeName();
  return { probe, checking, checkedAt, refresh, bridge, bridgeLabel: bridgeLabel(bridge), isNative: deps.isNativeShell() };
}
