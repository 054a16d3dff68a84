// The till's hardware settings: the business-wide record in the settings document,
// merged with this device's register override, cached per business and mirrored into
// local storage so that a till whose backend is down keeps its last known settings.
import { messageOf, type BackendClient, type KeyValueStorage } from "./backend-client";

export type PrintMode = "browser" | "device_server";
export type CardMode = "integrated" | "standalone";

export interface HardwareConfig {
  print_mode: PrintMode;
  /** Empty means the device bridge's default printer. */
  printer_name: string;
  paper_width: 58 | 80;
  cash_drawer: boolean;
  auto_print: boolean;
  card_mode: CardMode;
  card_machine_label: string;
}

export interface HardwareConfigResult {
  config: HardwareConfig;
  register: string | null;
  terminalId: string | null;
  stale: boolean;
  error: string | null;
}

export interface LoadHardwareConfigOptions {
  force?: boolean;
}

/** Field order is part of the stored and mirrored format. */
export const HARDWARE_CONFIG_FIELDS = [
  "print_mode",
  "printer_name",
  "paper_width",
  "cash_drawer",
  "auto_print",
  "card_mode",
  "card_machine_label",
] as const satisfies ReadonlyArray<keyof HardwareConfig>;

export const DEFAULT_HARDWARE_CONFIG: Readonly<HardwareConfig> = Object.freeze({
  print_mode: "browser",
  printer_name: "",
  paper_width: 80,
  cash_drawer: false,
  auto_print: false,
  card_mode: "integrated",
  card_machine_label: "",
});

export const CACHE_TTL_MS = 30_000;
export const MIRROR_KEY_PREFIX = "korvane_hw_config::";
export const TERMINAL_KEY_PREFIX = "korvane_pos_terminal::";

const SETTINGS_READ_FAILED = "Could not load hardware settings.";
const REGISTER_READ_FAILED = "Could not load register hardware override.";
const BUSINESS_REQUIRED = "saveBusinessHardware: businessId required";
const CARD_MACHINE_LABEL_MAX = 60;

/** Stored JSON counts false, null, 0 and "" as off; anything else (the text "false" too) is on. */
function truthValue(value: unknown): boolean {
  return !(value === false || value === null || value === undefined || value === 0 || value === "");
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function printerNameOf(value: unknown): string {
  if (typeof value === "string") return value;
  // A printer name never is anything but text; a number typed into a hand-edited
  // document is still the name the user meant.
  if (typeof value === "number") return String(value);
  return "";
}

function cardMachineLabelOf(value: unknown): string {
  const text = value === undefined || value === null ? "" : String(value);
  // Cut by code points so a label never ends in half a surrogate pair.
  return Array.from(text.trim()).slice(0, CARD_MACHINE_LABEL_MAX).join("");
}

/** A fresh copy of the defaults, never the frozen record itself. */
export function defaultHardwareConfig(): HardwareConfig {
  return { ...DEFAULT_HARDWARE_CONFIG };
}

/** Any record (absent counts as empty) as a complete HardwareConfig with only the seven fields. */
export function normalizeHardwareConfig(record?: unknown): HardwareConfig {
  const picked: Record<string, unknown> = { ...DEFAULT_HARDWARE_CONFIG };
  if (isRecord(record)) {
    for (const field of HARDWARE_CONFIG_FIELDS) {
      const value = record[field];
      if (value !== undefined && value !== null) picked[field] = value;
    }
  }
  const paper = picked.paper_width;
  return {
    print_mode: picked.print_mode === "device_server" ? "device_server" : "browser",
    printer_name: printerNameOf(picked.printer_name),
    paper_width: (typeof paper === "number" || typeof paper === "string") && paper !== "" && Number(paper) === 58 ? 58 : 80,
    cash_drawer: truthValue(picked.cash_drawer),
    auto_print: truthValue(picked.auto_print),
    card_mode: picked.card_mode === "standalone" ? "standalone" : "integrated",
    card_machine_label: cardMachineLabelOf(picked.card_machine_label),
  };
}

export interface HardwareConfigDeps {
  /** The backend client, asked for on every request so the page may swap it after sign-in. */
  backend: () => BackendClient;
  storage: () => KeyValueStorage | null;
  now: () => number;
}

export interface HardwareConfigStore {
  loadHardwareConfig(businessId: string | null | undefined, options?: LoadHardwareConfigOptions): Promise<HardwareConfigResult>;
  saveBusinessHardware(businessId: string | null | undefined, patch: Partial<Record<keyof HardwareConfig, unknown>>): Promise<HardwareConfig>;
  invalidateHardwareConfig(businessId?: string | null): void;
  /**
   * The last successful load on this device, without any request: the cache entry
   * whatever its age, else the mirror; null when there is neither.
   */
  lastKnownHardwareConfig(businessId: string | null | undefined): HardwareConfigResult | null;
}

interface CacheEntry {
  loadedAt: number;
  result: HardwareConfigResult;
}

function copyResult(result: HardwareConfigResult): HardwareConfigResult {
  return { ...result, config: { ...result.config } };
}

function readText(storage: KeyValueStorage | null, key: string): string | null {
  if (storage === null) return null;
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

function readMirror(storage: KeyValueStorage | null, businessId: string): HardwareConfigResult | null {
  const text = readText(storage, MIRROR_KEY_PREFIX + businessId);
  if (text === null) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isRecord(parsed) || !("config" in parsed)) return null;
  const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);
  return {
    config: normalizeHardwareConfig(parsed.config),
    register: textOrNull(parsed.register),
    terminalId: textOrNull(parsed.terminalId),
    stale: false,
    error: null,
  };
}

function writeMirror(storage: KeyValueStorage | null, businessId: string, result: HardwareConfigResult): void {
  if (storage === null) return;
  try {
    storage.setItem(
      MIRROR_KEY_PREFIX + businessId,
      JSON.stringify({ config: result.config, register: result.register, terminalId: result.terminalId }),
    );
  } catch {
    // A full or locked storage only costs the offline fallback; the load itself succeeded.
  }
}

function failureText(failure: unknown, fallback: string): string {
  return messageOf(failure) ?? fallback;
}

/** The three operations over one cache; the page holds one store, tests make their own. */
export function createHardwareConfigStore(deps: HardwareConfigDeps): HardwareConfigStore {
  const cache = new Map<string, CacheEntry>();

  async function loadHardwareConfig(
    businessId: string | null | undefined,
    options: LoadHardwareConfigOptions = {},
  ): Promise<HardwareConfigResult> {
    if (!businessId) {
      return { config: defaultHardwareConfig(), register: null, terminalId: null, stale: false, error: null };
    }
    const cached = cache.get(businessId);
    if (options.force !== true && cached !== undefined && deps.now() - cached.loadedAt < CACHE_TTL_MS) {
      return copyResult(cached.result);
    }

    let error: string | null = null;
    let businessWide: Record<string, unknown> = {};
    try {
      const { data, error: readError } = await deps.backend().from("businesses").select("settings").eq("id", businessId).maybeSingle();
      if (readError) {
        error = failureText(readError, SETTINGS_READ_FAILED);
      } else {
        const settings = data?.settings;
        if (isRecord(settings) && isRecord(settings.hardware)) businessWide = settings.hardware;
      }
    } catch (failure) {
      error = failureText(failure, SETTINGS_READ_FAILED);
    }

    const storage = deps.storage();
    const terminalId = readText(storage, TERMINAL_KEY_PREFIX + businessId) || null;

    let register: string | null = null;
    let override: Record<string, unknown> = {};
    if (terminalId !== null && error === null) {
      try {
        const { data, error: readError } = await deps
          .backend()
          .from("pos_terminals")
          .select("name, device_config")
          .eq("id", terminalId)
          .eq("business_id", businessId)
          .maybeSingle();
        if (readError) {
          error = failureText(readError, REGISTER_READ_FAILED);
        } else if (data) {
          register = typeof data.name === "string" && data.name !== "" ? data.name : null;
          if (isRecord(data.device_config)) override = data.device_config;
        }
      } catch (failure) {
        error = failureText(failure, REGISTER_READ_FAILED);
      }
    }

    if (error !== null) {
      // Nothing is cached or mirrored here, so the next load tries the backend again.
      const lastKnown = lastKnownHardwareConfig(businessId);
      if (lastKnown) return { ...copyResult(lastKnown), stale: true, error };
      return { config: defaultHardwareConfig(), register: null, terminalId, stale: true, error };
    }

    // An override member replaces the business value even when null; normalising then
    // gives the default, which is how an override says "the bridge's default printer".
    const result: HardwareConfigResult = {
      config: normalizeHardwareConfig({ ...businessWide, ...override }),
      register,
      terminalId,
      stale: false,
      error: null,
    };
    cache.set(businessId, { loadedAt: deps.now(), result });
    writeMirror(storage, businessId, result);
    return copyResult(result);
  }

  async function saveBusinessHardware(
    businessId: string | null | undefined,
    patch: Partial<Record<keyof HardwareConfig, unknown>>,
  ): Promise<HardwareConfig> {
    if (!businessId) throw new Error(BUSINESS_REQUIRED);
    const backend = deps.backend();
    const { data, error: readError } = await backend.from("businesses").select("settings").eq("id", businessId).maybeSingle();
    if (readError) throw backendFailure(readError);
    const settings = data?.settings;
    const stored = isRecord(settings) && isRecord(settings.hardware) ? settings.hardware : {};
    const hardware = normalizeHardwareConfig({ ...stored, ...(isRecord(patch) ? patch : {}) });
    // The backend replaces only the hardware member in one statement, so a change that
    // another screen or device makes to a different member meanwhile is kept.
    const { error: writeError } = await backend.rpc("set_business_hardware", {
      p_business_id: businessId,
      p_hardware: hardware,
    });
    if (writeError) throw backendFailure(writeError);
    cache.delete(businessId);
    return hardware;
  }

  function invalidateHardwareConfig(businessId?: string | null): void {
    if (businessId) cache.delete(businessId);
    else cache.clear();
  }

  function lastKnownHardwareConfig(businessId: string | null | undefined): HardwareConfigResult | null {
    if (!businessId) return null;
    const cached = cache.get(businessId)?.result;
    return cached ? copyResult(cached) : readMirror(deps.storage(), businessId);
  }

  return { loadHardwareConfig, saveBusinessHardware, invalidateHardwareConfig, lastKnownHardwareConfig };
}

function backendFailure(error: unknown): Error {
  const message = messageOf(error);
  return new Error(message ?? "The backend refused the hardware settings.", { cause: error });
}
