// Sales that could not reach the backend wait here, on this device, until they are
// replayed. Each sale is its own storage entry, so keeping one costs the same however
// many wait. A sale is written (and read back) before the cashier is told it is done;
// when even that fails the caller is told, so a sale is never dropped without a word.
import type { KeyValueStorage } from "@/shared/data/backend-client";

/** One entry per sale: this prefix, the queue id, "::" and the business id. */
export const OFFLINE_SALE_KEY_PREFIX = "korvane_offline_sale:";
/** Earlier builds kept the whole queue as one list under this prefix and the business id. */
export const LEGACY_QUEUE_KEY_PREFIX = "korvane_offline_sales::";

/** Storage that can also be walked key by key, as the browser's local storage can. */
export interface QueueStorage extends KeyValueStorage {
  readonly length: number;
  key(index: number): string | null;
}

export interface OfflineSaleRecord {
  /** Queue id: "offline_" and the idempotency key the sale was first tried with. */
  id: string;
  business_id: string;
  queued_at: string;
  /** The arguments of create_pos_sale, with the key of the first attempt. */
  args: Record<string, unknown>;
  /** Replays tried so far. */
  attempts: number;
  /** The number the cashier saw on the receipt ("OFFLINE-" and a time). */
  invoice_number?: string;
  /** The backend's own refusal at the last replay; null while only the network failed. */
  last_error?: string | null;
}

export class OfflineQueueError extends Error {
  override name = "OfflineQueueError";
}

type QueueListener = (businessId: string) => void;
const listeners = new Set<QueueListener>();

/** Told whenever a business's queue on this page changes. */
export function subscribeToQueue(listener: QueueListener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function changed(businessId: string): void {
  for (const listener of [...listeners]) listener(businessId);
}

export function saleEntryKey(businessId: string, queueId: string): string {
  return OFFLINE_SALE_KEY_PREFIX + queueId + "::" + businessId;
}

function message(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

/**
 * Keeps one sale and reads it back. Throws OfflineQueueError when the device cannot keep
 * it (no storage, storage refused or full).
 */
export function enqueueSale(
  storage: KeyValueStorage | null,
  businessId: string,
  idempotencyKey: string,
  args: Record<string, unknown>,
  now: Date,
  invoiceNumber?: string,
): OfflineSaleRecord {
  if (!storage) throw new OfflineQueueError("This device cannot keep sales while offline.");
  const entry: OfflineSaleRecord = {
    id: "offline_" + idempotencyKey,
    business_id: businessId,
    queued_at: now.toISOString(),
    args: { ...args, p_idempotency_key: idempotencyKey },
    attempts: 0,
    ...(invoiceNumber ? { invoice_number: invoiceNumber } : {}),
    last_error: null,
  };
  const key = saleEntryKey(businessId, entry.id);
  const text = JSON.stringify(entry);
  try {
    // A sale kept twice under one key stays one sale: the first copy wins.
    if (storage.getItem(key) === null) storage.setItem(key, text);
    // Read back: some browsers accept the write and drop it when the quota is gone.
    if (storage.getItem(key) === null) throw new OfflineQueueError("The sale could not be kept on this device.");
  } catch (failure) {
    if (failure instanceof OfflineQueueError) throw failure;
    throw new OfflineQueueError("The sale could not be kept on this device: " + message(failure));
  }
  changed(businessId);
  return entry;
}

/**
 * Moves the sales of an older build's single list into entries of their own, then drops
 * the list. A list that cannot be read is left where it is, and reported by the caller.
 */
function migrateLegacyQueue(storage: QueueStorage, businessId: string): boolean {
  const legacyKey = LEGACY_QUEUE_KEY_PREFIX + businessId;
  const text = storage.getItem(legacyKey);
  if (text === null) return true;
  let parsed: unknown;
  try {
    parsed = text === "" ? [] : JSON.parse(text);
  } catch {
    return false;
  }
  if (!Array.isArray(parsed)) return false;
  for (const item of parsed as OfflineSaleRecord[]) {
    if (!item || typeof item.id !== "string") return false;
    const key = saleEntryKey(businessId, item.id);
    if (storage.getItem(key) === null) storage.setItem(key, JSON.stringify({ ...item, business_id: businessId }));
  }
  storage.removeItem(legacyKey);
  return true;
}

export interface QueueListing {
  /** The readable sales, oldest first. */
  sales: OfflineSaleRecord[];
  /** Storage keys whose content cannot be read; they are kept, never removed. */
  damaged: string[];
}

function isRecord(value: unknown): value is OfflineSaleRecord {
  if (typeof value !== "object" || value === null) return false;
  const candidate = value as Partial<OfflineSaleRecord>;
  return typeof candidate.id === "string" && typeof candidate.args === "object" && candidate.args !== null;
}

/** The business's waiting sales, oldest first. Walks the storage's keys once. */
export function listQueuedSales(storage: QueueStorage, businessId: string): QueueListing {
  const damaged: string[] = [];
  try {
    if (!migrateLegacyQueue(storage, businessId)) damaged.push(LEGACY_QUEUE_KEY_PREFIX + businessId);
  } catch {
    damaged.push(LEGACY_QUEUE_KEY_PREFIX + businessId);
  }
  const suffix = "::" + businessId;
  const keys: string[] = [];
  for (let index = 0; index < storage.length; index++) {
    const key = storage.key(index);
    if (key !== null && key.startsWith(OFFLINE_SALE_KEY_PREFIX) && key.endsWith(suffix)) keys.push(key);
  }
  const sales: OfflineSaleRecord[] = [];
  for (const key of keys) {
    const text = storage.getItem(key);
    if (text === null) continue;
    try {
      const parsed: unknown = JSON.parse(text);
      if (isRecord(parsed)) sales.push(parsed);
      else damaged.push(key);
    } catch {
      damaged.push(key);
    }
  }
  sales.sort((a, b) => (a.queued_at < b.queued_at ? -1 : a.queued_at > b.queued_at ? 1 : a.id < b.id ? -1 : 1));
  return { sales, damaged };
}

/** Writes a kept sale back after a replay that did not save it. */
export function updateQueuedSale(storage: KeyValueStorage, record: OfflineSaleRecord): void {
  storage.setItem(saleEntryKey(record.business_id, record.id), JSON.stringify(record));
  changed(record.business_id);
}

/** Drops a sale once the backend has saved it. */
export function removeQueuedSale(storage: KeyValueStorage, businessId: string, queueId: string): void {
  storage.removeItem(saleEntryKey(businessId, queueId));
  changed(businessId);
}
