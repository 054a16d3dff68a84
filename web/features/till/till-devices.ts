// The page's single hardware settings store and print manager, wired to the shared
// backend client, local storage and the shell test. Everything with logic lives in the
// factories; this file only plugs the page's own services into them.
import { customSupabaseClient } from "@/shared/data/backend-client";
import { getDesktopInvoke, isNativeShell } from "@/shared/shell/native-shell";
import { pageLocalStorage, type BackendClient } from "./backend-client";
import { createBrowserBridge } from "./bridges/browser-bridge";
import { createNativeBridge } from "./bridges/native-bridge";
import { createQzTrayBridge, loadQzTrayClient, parseAgentHosts } from "./bridges/qz-tray-bridge";
import { createHardwareConfigStore } from "./hardware-config";
import { createPrintManager } from "./print-manager";

const backend = (): BackendClient => customSupabaseClient as unknown as BackendClient;

function buildSetting(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

const hardwareConfigStore = createHardwareConfigStore({
  backend,
  storage: pageLocalStorage,
  now: () => Date.now(),
});

export const loadHardwareConfig = hardwareConfigStore.loadHardwareConfig;
export const saveBusinessHardware = hardwareConfigStore.saveBusinessHardware;
export const invalidateHardwareConfig = hardwareConfigStore.invalidateHardwareConfig;
export const lastKnownHardwareConfig = hardwareConfigStore.lastKnownHardwareConfig;

const logError = (message: string, detail: unknown): void => console.error(message, detail);

export const printManager = createPrintManager({
  isNativeShell: () => isNativeShell(),
  nativeBridge: createNativeBridge(() => getDesktopInvoke()),
  qzTrayBridge: createQzTrayBridge({
    loadClient: loadQzTrayClient,
    now: () => Date.now(),
    fetch: (url, init) => fetch(url, init),
    hosts: parseAgentHosts(import.meta.env.VITE_QZ_TRAY_HOSTS),
  }),
  browserBridge: createBrowserBridge(undefined, logError),
  backend,
  // Both empty in the shipped build: the agent then applies its own rules to unsigned pages.
  security: {
    certUrl: buildSetting(import.meta.env.VITE_QZ_CERT_URL),
    signUrl: buildSetting(import.meta.env.VITE_QZ_SIGN_URL),
  },
  logError,
});
