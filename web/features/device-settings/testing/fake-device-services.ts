// Device check panel services for tests: the backend fake, recorded saves and toasts, and
// device hooks whose answers the test sets up front.
import { useCallback, useState } from "react";
import { vi } from "vitest";
import type { CardReaderStatus } from "@/features/till/card-readers";
import { normalizeHardwareConfig, type HardwareConfig, type HardwareConfigResult } from "@/features/till/hardware-config";
import type { DeviceActionResult, PrinterProbe } from "@/features/till/print-manager";
import type { RealtimeHealth } from "@/features/till/use-device-manager-health";
import type { ScannerTestScan } from "@/features/till/use-scanner-test";
import type { CustomerDisplayOpenResult } from "@/features/till/customer-display-window";
import type { DeviceCheckServices } from "@/features/device-settings/device-check-services";
import { FakeSettingsBackend } from "./fake-settings-backend";

export const BUSINESS_ID = "biz-1";

export interface DeviceWorld {
  probe: PrinterProbe | null;
  agent: string;
  readers: CardReaderStatus[];
  readersConfigured: boolean | null;
  testMode: boolean;
  armed: boolean;
  lastScan: ScannerTestScan | null;
  extended: boolean;
  displays: number;
  health: RealtimeHealth;
  businessType: string;
  traits: string[];
  /** What loadHardwareConfig answers; null makes it fail. */
  effective: { register?: string | null; terminalId?: string | null; config?: Partial<HardwareConfig> } | null;
  printAnswer: DeviceActionResult;
  drawerAnswer: DeviceActionResult;
  displayAnswer: CustomerDisplayOpenResult;
  now: number;
}

export function makeWorld(overrides: Partial<DeviceWorld> = {}): DeviceWorld {
  return {
    probe: { available: false, printers: [], defaultPrinter: null },
    agent: "QZ Tray",
    readers: [],
    readersConfigured: false,
    testMode: false,
    armed: false,
    lastScan: null,
    extended: false,
    displays: 0,
    health: "idle",
    businessType: "retail",
    traits: [],
    effective: { register: null, terminalId: null },
    printAnswer: { ok: true },
    drawerAnswer: { ok: true },
    displayAnswer: "popup",
    now: 10_000_000,
    ...overrides,
  };
}

export function reader(id: string, status: CardReaderStatus["status"], extra: Partial<CardReaderStatus> = {}): CardReaderStatus {
  return { id, provider: "stripe", label: `Reader ${id}`, storeId: null, status, error: null, stripeLabel: null, ...extra };
}

export function fakeDeviceServices(world: DeviceWorld, backend = new FakeSettingsBackend()) {
  const toast = vi.fn();
  const probeRefresh = vi.fn(async () => world.probe);
  const readersCheck = vi.fn(async () => undefined);
  const healthCheck = vi.fn();
  const scanner = { arm: vi.fn(), disarm: vi.fn(), clear: vi.fn() };
  const screensRefresh = vi.fn();
  const loadHardwareConfig = vi.fn(async (businessId: string): Promise<HardwareConfigResult> => {
    if (world.effective === null) throw new Error("load failed");
    const settings = backend.rows("businesses").find((row) => row.id === businessId)?.settings as Record<string, unknown> | undefined;
    const business = settings?.hardware ?? {};
    return {
      config: normalizeHardwareConfig({ ...(business as object), ...(world.effective.config ?? {}) }),
      register: world.effective.register ?? null,
      terminalId: world.effective.terminalId ?? null,
      stale: false,
      error: null,
    };
  });
  const saveBusinessHardware = vi.fn(async (businessId: string, patch: Partial<HardwareConfig>): Promise<HardwareConfig> => {
    const row = backend.rows("businesses").find((candidate) => candidate.id === businessId);
    const settings = (row?.settings ?? {}) as Record<string, unknown>;
    const hardware = normalizeHardwareConfig({ ...((settings.hardware as object) ?? {}), ...patch });
    if (row) row.settings = { ...settings, hardware };
    return hardware;
  });
  const printManager = {
    printTestPage: vi.fn(async () => world.printAnswer),
    openCashDrawer: vi.fn(async () => world.drawerAnswer),
  };
  const openCustomerDisplayWindow = vi.fn(async () => world.displayAnswer);

  const services: DeviceCheckServices = {
    backend: () => backend,
    loadHardwareConfig,
    saveBusinessHardware,
    printManager,
    openCustomerDisplayWindow,
    usePrintAgentProbe: function useFakeProbe() {
      const [probe, setProbe] = useState<PrinterProbe | null>(null);
      const refresh = useCallback(async () => {
        const answer = await probeRefresh();
        setProbe(answer);
        return answer ?? { available: false, printers: [], defaultPrinter: null };
      }, []);
      return { probe, checking: false, checkedAt: probe ? world.now - 60_000 : null, refresh, bridge: "qz_tray", bridgeLabel: world.agent, isNative: false };
    },
    useCardReaders: () => ({
      readers: world.readers,
      configured: world.readersConfigured,
      testMode: world.testMode,
      keyMode: null,
      checking: false,
      checkedAt: null,
      check: readersCheck,
      reload: async () => world.readers,
    }),
    useScannerTest: () => ({ armed: world.armed, lastScan: world.lastScan, ...scanner }),
    useScreenDetails: () => ({ supported: true, extended: world.extended, refresh: screensRefresh }),
    useDisplayPresence: () => ({ displays: world.displays, subscribed: world.displays > 0 }),
    useDeviceManagerHealth: () => ({ state: world.health, checkedAt: null, check: healthCheck }),
    useBusinessType: () => ({ businessType: world.businessType, industryProfile: { traits: world.traits } }),
    toast,
    now: () => world.now,
    isMac: () => false,
    desktopDownloadBase: "https://downloads.test/latest",
    printAgentDownloadUrl: "https://agent.test/download",
  };
  return { services, backend, toast, probeRefresh, readersCheck, healthCheck, scanner, loadHardwareConfig, saveBusinessHardware, printManager, openCustomerDisplayWindow };
}
