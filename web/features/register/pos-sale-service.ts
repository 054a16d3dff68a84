// Saving a register sale through the backend's sale procedure, and keeping it on the
// device when the backend cannot be reached.
import type { KeyValueStorage } from "@/shared/data/backend-client";
import { enqueueSale, OfflineQueueError } from "./offline-sale-queue";
import { offlineSaleRecord, onlineSaleRecord, type CheckoutView, type SaleAnswer, type SaleRecord } from "./sale-record";
import type { SaleLine, SaleTotals } from "./sale-math";

/** The slice of the backend client a sale needs. */
export interface SaleBackend {
  rpc(name: string, args: Record<string, unknown>): PromiseLike<{
    data: unknown;
    error: { message: string; code?: string } | null;
    status?: number;
  }>;
}

export interface SalePayload {
  businessId: string;
  storeId: string | null;
  userId: string | null;
  view: CheckoutView;
  totals: SaleTotals;
  idempotencyKey: string;
  /** The register shift the sale is rung up in. */
  sessionId?: string | null;
}

export type SaleOutcome =
  | { kind: "saved"; record: SaleRecord }
  | { kind: "queued"; record: SaleRecord }
  | { kind: "failed"; message: string };

export interface SaleDependencies {
  backend: SaleBackend;
  storage: KeyValueStorage | null;
  now?: () => Date;
  /** Told when a request showed that the backend cannot be reached. */
  onUnreachable?: () => void;
}

const RETRIED_CODES = new Set(["40001", "40P01"]);
const MAX_ATTEMPTS = 3;

function itemsArgument(items: readonly SaleLine[]): Record<string, unknown>[] {
  return items.map((line) => ({
    name: line.name,
    sku: line.sku,
    quantity: line.quantity,
    unit_price: line.unit_price,
    discount: line.discount,
    tax_rate: line.tax_rate,
    total_amount: line.total_amount,
  }));
}

export function saleArguments(payload: SalePayload): Record<string, unknown> {
  const { view, totals } = payload;
  return {
    p_business_id: payload.businessId,
    p_store_id: payload.storeId,
    p_items: itemsArgument(view.items),
    p_total_amount: totals.total_amount,
    p_subtotal: totals.subtotal,
    p_discount_amount: totals.discount_amount,
    p_tax_amount: totals.tax_amount,
    p_payment_method: view.method,
    p_payments: view.payments,
    p_customer_id: view.customer?.id ?? null,
    p_customer_name: view.customer?.name ?? "Walk-in Customer",
    p_status: "Paid",
    p_idempotency_key: payload.idempotencyKey,
    p_session_id: payload.sessionId ?? null,
  };
}

/**
 * A request that never got an HTTP answer: the client reports status 0 (or none) and a
 * fetch failure. Anything the backend itself answered is a refusal, not an outage.
 */
function isUnreachable(answer: { error: { message: string } | null; status?: number }): boolean {
  return answer.error !== null && (answer.status === undefined || answer.status === 0);
}

/** Saves the sale; when the backend cannot be reached, queues it on the device. */
export async function createPOSSale(payload: SalePayload, deps: SaleDependencies): Promise<SaleOutcome> {
  const now = deps.now ?? (() => new Date());
  const args = saleArguments(payload);
  let unreachable = false;
  for (let attempt = 1; attempt <= MAX_ATTEMPTS; attempt++) {
    let answer: Awaited<ReturnType<SaleBackend["rpc"]>>;
    try {
      answer = await deps.backend.rpc("create_pos_sale", args);
    } catch {
      unreachable = true;
      break;
    }
    if (!answer.error) {
      return { kind: "saved", record: onlineSaleRecord(answer.data as SaleAnswer, payload.view) };
    }
    if (isUnreachable(answer)) {
      unreachable = true;
      break;
    }
    // The same key makes a retry after a conflict safe: a sale that did commit is answered again.
    if (!RETRIED_CODES.has(answer.error.code ?? "") || attempt === MAX_ATTEMPTS) {
      return { kind: "failed", message: answer.error.message };
    }
  }
  if (!unreachable) return { kind: "failed", message: "The sale could not be saved." };

  deps.onUnreachable?.();
  try {
    const entry = enqueueSale(deps.storage, payload.businessId, payload.idempotencyKey, args, now());
    return { kind: "queued", record: offlineSaleRecord(entry.id, now(), payload.view) };
  } catch (failure) {
    const reason = failure instanceof OfflineQueueError ? failure.message : "The sale could not be kept on this device.";
    return { kind: "failed", message: "The backend cannot be reached and " + reason.charAt(0).toLowerCase() + reason.slice(1) };
  }
}
