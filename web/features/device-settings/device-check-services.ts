// Everything the device check panel reaches outside itself, and the page's own services
// that it uses unless a test hands in others.
import { useBusinessType as useShellBusinessType, type BusinessTypeState } from "@/shared/session/use-business-type";
import { toast as pageToast, type ToastOptions } from "@/shared/ui/toast";
import {
  openCustomerDisplayWindow as openPageDisplayWindow,
  useScreenDetails as usePageScreenDetails,
  type CustomerDisplayOpenResult,
  type ScreenDetailsState,
} from "@/features/till/customer-display-window";
import type { HardwareConfig, HardwareConfigResult } from "@/features/till/hardware-config";
import type { PrintManager } from "@/features/till/print-manager";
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
import { PRINT_AGENT_DOWNLOAD_URL, desktopDownloadBase, thisComputerIsMac } from "./download-links";
import { pageSettingsBackend, type SettingsBackend } from "./settings-backend";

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
