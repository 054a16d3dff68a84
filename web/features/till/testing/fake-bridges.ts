// Recording device and browser bridges for print manager tests.
import { vi, type Mock } from "vitest";
import type { BrowserBridge, BrowserPrintRequest } from "@/features/till/bridges/browser-bridge";
import type { DeviceBridge, DeviceBridgeName } from "@/features/till/bridges/device-bridge";

export interface FakeDeviceBridge extends DeviceBridge {
  available: boolean;
  /** What printRaw and openCashDrawer reject with; undefined lets them succeed. */
  failure: unknown;
  printers: string[];
  defaultPrinter: string | null;
  jobs: Array<{ op: "printRaw" | "openCashDrawer"; printerName: string; dataBase64: string }>;
  calls: string[];
}

export function fakeDeviceBridge(name: DeviceBridgeName): FakeDeviceBridge {
  const bridge: FakeDeviceBridge = {
    name,
    available: true,
    failure: undefined,
    printers: [],
    defaultPrinter: null,
    jobs: [],
    calls: [],
    configureSecurity: vi.fn(async () => {
      bridge.calls.push("configureSecurity");
    }),
    invalidate: vi.fn(() => {
      bridge.calls.push("invalidate");
    }),
    isAvailable: vi.fn(async () => {
      bridge.calls.push("isAvailable");
      return bridge.available;
    }),
    listPrinters: vi.fn(async () => bridge.printers),
    getDefaultPrinter: vi.fn(async () => bridge.defaultPrinter),
    printRaw: vi.fn(async (printerName: string, dataBase64: string) => {
      bridge.jobs.push({ op: "printRaw", printerName, dataBase64 });
      if (bridge.failure !== undefined) throw bridge.failure;
    }),
    openCashDrawer: vi.fn(async (printerName: string, dataBase64: string) => {
      bridge.jobs.push({ op: "openCashDrawer", printerName, dataBase64 });
      if (bridge.failure !== undefined) throw bridge.failure;
    }),
  };
  return bridge;
}

export function fakeBrowserBridge(): BrowserBridge & { print: Mock<(request?: BrowserPrintRequest) => void> } {
  return { name: "browser", print: vi.fn<(request?: BrowserPrintRequest) => void>() };
}

/** The bytes behind a base64 text. */
export function base64Bytes(text: string): Uint8Array {
  return Uint8Array.from(atob(text), (char) => char.charCodeAt(0));
}
