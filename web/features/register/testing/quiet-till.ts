// A till whose status checks find everything fine at once: browser printing, no card
// reader, online. For register tests that are not about the status bar.
import { DEFAULT_HARDWARE_CONFIG } from "@/features/till/hardware-config";
import type { PosConnectivityDeps } from "@/features/till/use-pos-connectivity";

export const QUIET_TILL: PosConnectivityDeps = {
  loadHardwareConfig: async () => ({ config: { ...DEFAULT_HARDWARE_CONFIG }, register: null, terminalId: null, stale: false, error: null }),
  probe: async () => ({ available: false, printers: [], defaultPrinter: null }),
  isNativeShell: () => false,
  loadTillReader: async () => null,
  checkTillReader: async () => null,
  now: () => Date.now(),
  isPageHidden: () => false,
  agentLabel: () => "Print agent",
  useOnline: () => true,
};
