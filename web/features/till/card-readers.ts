// Card readers of the business's payment gateways: which reader a till uses, which
// readers exist at all, and what the backend's gateway check says about them.
import type { ActiveGateway, ActiveGatewaysAnswer, ListReader } from "@/shared/payments/active-gateways";

/** Gateways that carry card readers, in lookup order. */
export const CARD_READER_PROVIDERS = ["stripe", "square"] as const;
export type CardReaderProvider = (typeof CARD_READER_PROVIDERS)[number];

export const CHECK_FAILED = "Check failed.";
export const NO_READER_RETURNED = "No reader returned.";
const DEFAULT_READER_LABEL = "Default reader";
const UNKNOWN_STORE_LABEL = "Store";

export interface ReaderChoice {
  provider: CardReaderProvider;
  id: string;
}

export type ReaderStatus = "online" | "offline" | "error";

export interface CardReaderStatus {
  id: string;
  provider: CardReaderProvider;
  label: string;
  storeId: string | null;
  status: ReaderStatus | null;
  error: string | null;
  stripeLabel: string | null;
}

/** The gateway rows as getActiveGateways answers them; only these fields are read. */
export type GatewayRow = Pick<ActiveGateway, "provider" | "is_test_mode" | "config">;

/** The backend client's function call; the shared client fits it. */
export interface FunctionCaller {
  functions: {
    invoke(name: string, options: { body: Record<string, unknown> }): PromiseLike<{ data: unknown; error: unknown }>;
  };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function firstRowOf(rows: readonly GatewayRow[], provider: CardReaderProvider): GatewayRow | undefined {
  return rows.find((row) => row.provider === provider);
}

/** The reader a till of `storeId` uses: its store's reader, else the default; stripe before square. */
export function pickTerminalReader(rows: readonly GatewayRow[] | null | undefined, storeId?: string | null): ReaderChoice | null {
  for (const provider of CARD_READER_PROVIDERS) {
    const config = firstRowOf(rows ?? [], provider)?.config;
    if (!config) continue;
    const storeReader = storeId ? config.terminalReaders?.[storeId] : undefined;
    const id = storeReader ? storeReader : config.terminalReaderId;
    if (id) return { provider, id };
  }
  return null;
}

/** True when some reader provider names a default reader or has any store entry at all. */
export function hasCardReaderConfigured(rows: readonly GatewayRow[] | null | undefined): boolean {
  return CARD_READER_PROVIDERS.some((provider) => {
    const config = firstRowOf(rows ?? [], provider)?.config;
    if (!config) return false;
    return Boolean(config.terminalReaderId) || Object.keys(config.terminalReaders ?? {}).length > 0;
  });
}

export interface StoreRow {
  id: string;
  name: string;
}

export interface ReaderList {
  readers: CardReaderStatus[];
  /** The first provider row that contributed a reader decides test mode. */
  testMode: boolean;
}

/** The readers named by the first row of each provider, default reader first, each once per provider. */
export function buildReaderList(rows: readonly GatewayRow[], stores: readonly StoreRow[]): ReaderList {
  const storeNames = new Map(stores.map((store) => [store.id, store.name]));
  const readers: CardReaderStatus[] = [];
  let testMode: boolean | null = null;
  for (const provider of CARD_READER_PROVIDERS) {
    const row = firstRowOf(rows, provider);
    if (!row) continue;
    const listed = new Set<string>();
    const add = (id: string, label: string, storeId: string | null) => {
      listed.add(id);
      readers.push({ id, provider, label, storeId, status: null, error: null, stripeLabel: null });
    };
    const config = row.config;
    if (config?.terminalReaderId) add(config.terminalReaderId, DEFAULT_READER_LABEL, null);
    for (const [storeId, readerId] of Object.entries(config?.terminalReaders ?? {})) {
      if (!readerId || listed.has(readerId)) continue;
      add(readerId, storeNames.get(storeId) ?? UNKNOWN_STORE_LABEL, storeId);
    }
    if (testMode === null && listed.size > 0) testMode = row.is_test_mode;
  }
  return { readers, testMode: testMode ?? false };
}

/**
 * The text a failed function call should show: the `error` of the failure response's
 * JSON body when there is one, else the call error's own message, else `fallback`.
 */
export async function functionFailureText(failure: unknown, fallback: string = CHECK_FAILED): Promise<string> {
  const context = isRecord(failure) || failure instanceof Error ? (failure as { context?: unknown }).context : undefined;
  if (isRecord(context) && typeof context.json === "function") {
    try {
      const body: unknown = await (context.json as () => Promise<unknown>).call(context);
      if (isRecord(body) && typeof body.error === "string" && body.error !== "") return body.error;
    } catch {
      // Not JSON (or already read): the call's own message below.
    }
  }
  return errorMessage(failure) ?? fallback;
}

/** The message of an error object, or undefined. */
export function errorMessage(failure: unknown): string | undefined {
  if (typeof failure !== "object" || failure === null) return undefined;
  const message = (failure as { message?: unknown }).message;
  return typeof message === "string" && message !== "" ? message : undefined;
}

/** The `error` text of an answer or a reader entry, if it carries one. */
function errorField(value: Record<string, unknown>): string | null {
  const error = value.error;
  if (error === undefined || error === null || error === false || error === "") return null;
  return typeof error === "string" ? error : String(error);
}

type ReaderResult = Pick<CardReaderStatus, "status" | "error" | "stripeLabel">;

function failed(error: string): ReaderResult {
  return { status: "error", error, stripeLabel: null };
}

/** One gateway's readers asked about in one request. */
async function checkProvider(
  client: FunctionCaller,
  businessId: string,
  provider: CardReaderProvider,
  ids: string[],
): Promise<{ results: Map<string, ReaderResult>; keyMode: string | null }> {
  const all = (result: ReaderResult) => ({ results: new Map(ids.map((id) => [id, result])), keyMode: null });
  try {
    const { data, error } = await client.functions.invoke("validate-gateway", {
      body: { businessId, gateway: provider, readerIds: ids },
    });
    if (error) return all(failed(await functionFailureText(error)));
    const answer = isRecord(data) ? data : {};
    if (answer.success !== true) return all(failed(errorField(answer) ?? CHECK_FAILED));
    const details = isRecord(answer.details) ? answer.details : {};
    const keyMode = typeof details.keyMode === "string" ? details.keyMode : null;
    const readers = isRecord(details.readers) ? details.readers : {};
    const results = new Map<string, ReaderResult>();
    for (const id of ids) {
      const entry = Object.hasOwn(readers, id) ? readers[id] : undefined;
      if (!isRecord(entry)) {
        results.set(id, failed(NO_READER_RETURNED));
        continue;
      }
      const entryError = errorField(entry);
      if (entryError !== null) {
        results.set(id, failed(entryError));
        continue;
      }
      const label = entry.label;
      results.set(id, {
        status: entry.status === "online" ? "online" : "offline",
        error: null,
        stripeLabel: typeof label === "string" && label !== "" ? label : null,
      });
    }
    return { results, keyMode };
  } catch (thrown) {
    return all(failed(errorMessage(thrown) ?? CHECK_FAILED));
  }
}

/**
 * Checks every reader of the list, one provider after the other, and answers the list's
 * rows overlaid with their results. Never throws: failures land on the readers.
 */
export async function checkCardReaders(
  client: FunctionCaller,
  businessId: string,
  list: readonly CardReaderStatus[],
): Promise<{ readers: CardReaderStatus[]; keyMode: string | null }> {
  const byProvider = new Map<CardReaderProvider, string[]>();
  for (const reader of list) {
    const ids = byProvider.get(reader.provider) ?? [];
    ids.push(reader.id);
    byProvider.set(reader.provider, ids);
  }
  const results = new Map<string, ReaderResult>();
  let keyMode: string | null = null;
  for (const [provider, ids] of byProvider) {
    const answer = await checkProvider(client, businessId, provider, ids);
    keyMode ??= answer.keyMode;
    for (const [id, result] of answer.results) results.set(`${provider}\u0000${id}`, result);
  }
  return {
    readers: list.map((reader) => ({ ...reader, ...(results.get(`${reader.provider}\u0000${reader.id}`) ?? failed(NO_READER_RETURNED)) })),
    keyMode,
  };
}

export interface ReaderListSources {
  getActiveGateways(businessId: string): Promise<ActiveGatewaysAnswer>;
  /** The business's stores; a failure gives none. */
  loadStores(businessId: string): Promise<StoreRow[]>;
}

/** Reads `id` and `name` of every store of the business; a failed read gives an empty list. */
export async function loadBusinessStores(client: ListReader, businessId: string): Promise<StoreRow[]> {
  try {
    const { data, error } = await client.from("stores").select("id, name").eq("business_id", businessId);
    if (error || !data) return [];
    return data.map((row) => ({ id: String(row.id), name: typeof row.name === "string" ? row.name : "" }));
  } catch {
    return [];
  }
}

/** Gateways and stores read side by side and turned into the reader list; any failure gives none. */
export async function loadReaderList(sources: ReaderListSources, businessId: string): Promise<ReaderList> {
  try {
    const [gateways, stores] = await Promise.all([sources.getActiveGateways(businessId), sources.loadStores(businessId)]);
    return buildReaderList(gateways.error ? [] : gateways.data, stores);
  } catch {
    return { readers: [], testMode: false };
  }
}
