// Sales that could not reach the backend wait here, on this device, until they are
// replayed. A sale is written before the cashier is told it is done; when even that
// write fails, the caller is told, so a sale is never dropped without a word.
import type { KeyValueStorage } from "@/shared/data/backend-client";

export const OFFLINE_SALES_KEY_PREFIX = "korvane_offline_sales::";

export interface OfflineSaleRecord {
  /** Queue id: "offline_" and the sale's idempotency key. */
  id: string;
  business_id: string;
  queued_at: string;
  /** The arguments of create_pos_sale, with the key of the first attempt. */
  args: Record<string, unknown>;
  attempts: number;
}

export class OfflineQueueError extends Error {
  override name = "OfflineQueueError";
}

function keyOf(businessId: string): string {
  return OFFLINE_SALES_KEY_PREFIX + businessId;
}

export function listQueuedSales(storage: KeyValueStorage, businessId: string): OfflineSaleRecord[] {
  const text = storage.getItem(keyOf(businessId));
  if (text === null || text === "") return [];
  const parsed: unknown = JSON.parse(text);
  if (!Array.isArray(parsed)) throw new OfflineQueueError("The offline sale queue on this device is damaged.");
  return parsed as OfflineSaleRecord[];
}

/**
 * Adds a sale to the business's queue and reads it back. Throws OfflineQueueError when
 * the device cannot keep it (storage refused, full, or a damaged queue we must not
 * overwrite).
 */
export function enqueueSale(
  storage: KeyValueStorage | null,
  businessId: string,
  idempotencyKey: string,
  args: Record<string, unknown>,
  now: Date,
): OfflineSaleRecord {
  if (!storage) throw new OfflineQueueError("This device cannot keep sales while offline.");
  const entry: OfflineSaleRecord = {
    id: "offline_" + idempotencyKey,
    business_id: businessId,
    queued_at: now.toISOString(),
    args: { ...args, p_idempotency_key: idempotencyKey },
    attempts: 0,
  };
  try {
    const queue = listQueuedSales(storage, businessId);
    if (!queue.some((queued) => queued.id === entry.id)) queue.push(entry);
    storage.setItem(keyOf(businessId), JSON.stringify(queue));
    // Read back: some browsers accept the write and drop it when the quota is gone.
    if (!listQueuedSales(storage, businessId).some((queued) => queued.id === entry.id)) {
      throw new OfflineQueueError("The sale could not be kept on this device.");
    }
  } catch (failure) {
    if (failure instanceof OfflineQueueError) throw failure;
    throw new OfflineQueueError(
      "The sale could not be kept on this device: " + (failure instanceof Error ? failure.message : String(failure)),
    );
  }
  return entry;
}
