// Runs the device check panel: its state, the device hooks it reads, the loads and saves
// of the hardware settings, and the device tests with the messages they end in.
import { useCallback, useEffect, useReducer, useRef } from "react";
import type { ToastOptions } from "@/shared/ui/toast";
import type { HardwareConfig } from "@/features/till/hardware-config";
import { normalizeHardwareConfig } from "@/features/till/hardware-config";
import { useTicker } from "@/features/till/use-ticker";
import { probeMessage } from "./device-check-status";
import {
  INITIAL_DEVICE_CHECK_STATE,
  connectPrinterMessage,
  deviceCheckReducer,
  deviceCheckView,
  machineLabelSave,
  type DeviceCheckState,
  type DeviceCheckView,
} from "./device-check-state";
import type { DeviceCheckServices } from "./device-check-services";

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function failureText(failure: unknown): string {
  if (failure instanceof Error && failure.message) return failure.message;
  if (isRecord(failure) && typeof failure.message === "string" && failure.message) return failure.message;
  return typeof failure === "string" && failure ? failure : "unknown error";
}

export interface DeviceCheck {
  state: DeviceCheckState;
  view: DeviceCheckView;
  probeHook: ReturnType<DeviceCheckServices["usePrintAgentProbe"]>;
  readers: ReturnType<DeviceCheckServices["useCardReaders"]>;
  scanner: ReturnType<DeviceCheckServices["useScannerTest"]>;
  screens: ReturnType<DeviceCheckServices["useScreenDetails"]>;
  health: ReturnType<DeviceCheckServices["useDeviceManagerHealth"]>;
  restaurant: boolean;
  weighs: boolean;
  saveSetting(patch: Partial<HardwareConfig>, message?: string): Promise<void>;
  connectPrinter(name: string): Promise<void>;
  refreshProbeWithMessage(): Promise<void>;
  checkAll(): Promise<void>;
  printTest(): Promise<void>;
  drawerTest(): Promise<void>;
  openDisplay(): Promise<void>;
  checkKitchen(): void;
  toggleAgentHelp(): void;
  typeMachineLabel(text: string): void;
  commitMachineLabel(): void;
}

export function useDeviceCheck(businessId: string | null, services: DeviceCheckServices): DeviceCheck {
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

  const [state, dispatch] = useReducer(deviceCheckReducer, INITIAL_DEVICE_CHECK_STATE);

  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // The hooks' latest answers, so effects and handlers never act on an old render's.
  const latest = useRef({ services, probeHook, readers, scanner, screens, health, restaurant, state });
  latest.current = { services, probeHook, readers, scanner, screens, health, restaurant, state };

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
    if (mounted.current) dispatch({ type: "loaded", business, hardware });
  }, [businessId]);

  const countKitchen = useCallback(async (): Promise<void> => {
    if (!businessId) return;
    dispatch({ type: "kitchen-counting", counting: true });
    try {
      const { count, error } = await latest.current.services
        .backend()
        .from("kitchen_orders")
        .select("id", { count: "exact", head: true })
        .eq("business_id", businessId)
        .eq("status", "pending");
      if (!error && mounted.current) dispatch({ type: "kitchen-counted", count: count ?? 0 });
    } catch {
      // The count is a hint on the card; a failed one leaves the last known.
    } finally {
      if (mounted.current) dispatch({ type: "kitchen-counting", counting: false });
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
      const kept = latest.current.state.businessHardware;
      dispatch({ type: "business-hardware", config: normalizeHardwareConfig({ ...kept, ...patch }) });
      const { saveBusinessHardware, loadHardwareConfig } = latest.current.services;
      try {
        const saved = await saveBusinessHardware(businessId, patch);
        if (mounted.current) dispatch({ type: "business-hardware", config: normalizeHardwareConfig(saved) });
        const reloaded = await loadHardwareConfig(businessId, { force: true }).catch(() => null);
        if (reloaded?.config && mounted.current) dispatch({ type: "effective-config", config: normalizeHardwareConfig(reloaded.config) });
        if (message) toast({ title: message });
      } catch (failure) {
        if (mounted.current) dispatch({ type: "business-hardware", config: kept });
        toast({ title: `Could not save: ${failureText(failure)}`, variant: "destructive" });
      }
    },
    [businessId, toast],
  );

  const connectPrinter = useCallback(
    (name: string) => saveSetting({ print_mode: "device_server", printer_name: name }, connectPrinterMessage(name)),
    [saveSetting],
  );

  const view = deviceCheckView(state, {
    probe: probeHook.probe,
    probeChecking: probeHook.checking,
    probeCheckedAt: probeHook.checkedAt,
    agent: probeHook.bridgeLabel,
    readers,
    scanner,
    displays: presence.displays,
    extendedScreen: screens.extended,
    health,
    restaurant,
    weighs,
    now: services.now(),
  });
  const agent = probeHook.bridgeLabel;

  const refreshProbeWithMessage = async () => {
    const answer = await probeHook.refresh().catch(() => null);
    toast({ title: probeMessage(answer, agent) });
  };

  const checkAll = async () => {
    dispatch({ type: "checking-all", checking: true });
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
      if (mounted.current) dispatch({ type: "checking-all", checking: false });
    }
  };

  const printTest = async () => {
    dispatch({ type: "busy", action: "print" });
    try {
      const answer = await services.printManager.printTestPage(view.inForce, { businessName: state.businessName, register: state.registerName, agent });
      if (answer.ok) toast({ title: "Test page sent to the printer." });
      else if (answer.reason === "no_device") toast({ title: `${agent} isn't running on this computer.`, variant: "destructive" });
      else toast({ title: `Print failed: ${answer.reason}`, variant: "destructive" });
    } finally {
      if (mounted.current) dispatch({ type: "busy", action: null });
    }
  };

  const drawerTest = async () => {
    dispatch({ type: "busy", action: "drawer" });
    try {
      const answer = await services.printManager.openCashDrawer(view.inForce);
      if (answer.ok) toast({ title: "Drawer pulse sent. If it stayed shut, check the RJ-11 cable into the printer." });
      else if (answer.reason === "no_device") toast({ title: `${agent} isn't running on this computer.`, variant: "destructive" });
      else toast({ title: `Could not open the drawer: ${answer.reason}`, variant: "destructive" });
    } finally {
      if (mounted.current) dispatch({ type: "busy", action: null });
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
    const save = machineLabelSave(state.machineLabelDraft, state.businessHardware.card_machine_label);
    if (state.machineLabelDraft !== null) dispatch({ type: "machine-label-done" });
    if (save) void saveSetting(save.patch, save.message);
  };

  return {
    state,
    view,
    probeHook,
    readers,
    scanner,
    screens,
    health,
    restaurant,
    weighs,
    saveSetting,
    connectPrinter,
    refreshProbeWithMessage,
    checkAll,
    printTest,
    drawerTest,
    openDisplay,
    checkKitchen,
    toggleAgentHelp: () => dispatch({ type: "agent-help-toggled" }),
    typeMachineLabel: (text) => dispatch({ type: "machine-label-typed", text }),
    commitMachineLabel,
  };
}
