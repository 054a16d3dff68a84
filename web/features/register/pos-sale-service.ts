// Saving a register sale through the backend's sale procedure, and keeping it on the
// device when the backend cannot be reached.
import type { KeyValueStorage } from "@/shared/data/backend-client";
import { withTimeout } from "@/features/till/with-timeout";
import { enqueueSale, OfflineQueueError } from "./offline-sale-queue";
import {
  offlineInvoiceNumber,
  offlineSaleRecord,
  onlineSaleRecord,
  type CheckoutView,
  type SaleAnswer,
  type SaleRecord,
} from "./sale-record";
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
  /** How long the save waits for the backend; SAVE_TIME_LIMIT_MS unless given. */
  timeLimitMs?: number;
  /** Told when a request showed that the backend cannot be reached. */
  onUnreachable?: () => void;
  /**
   * True while the backend is known to be out of reach (a save timed out or could not
   * connect, and nothing has answered since): the sale is then kept on the device at once
   * instead of waiting out another time limit.
   */
  keepAtOnce?: () => boolean;
}

const RETRIED_CODES = new Set(["40001", "40P01"]);
const MAX_ATTEMPTS = 3;
/**
 * How long a save may wait for the backend's answer. A backend that takes the request and
 * never answers is treated as one that cannot be reached: the sale is kept on the device
 * with the key of this first try, so whichever arrives first, the late answer of this try
 * or the later send of the kept sale, makes the one invoice.
 */
export const SAVE_TIME_LIMIT_MS = 8_000;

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

/**
 * The arguments of the sale procedure. With the shift comes the moment the sale was
 * completed: a try that the backend takes in but answers late (or commits after the
 * device gave up on it) still records the time of sale, not the time of its arrival. The
 * backend keeps that time inside the shift; without a shift it dates the sale itself.
 */
export function saleArguments(payload: SalePayload, soldAt?: Date): Record<string, unknown> {
  const { view, totals } = payload;
  const sessionId = payload.sessionId ?? null;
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
    p_session_id: sessionId,
    ...(sessionId !== null && soldAt ? { p_created_at: soldAt.toISOString() } : {}),
  };
}

/**
 * A request that never got an HTTP answer: the client reports status 0 (or none) and a
 * fetch failure. Anything the backend itself answered is a refusal, not an outage.
 */
function isUnreachable(answer: { error: { message: string } | null; status?: number }): boolean {
  return answer.error !== null && (answer.status === undefined || answer.status === 0);
}

export type SendOutcome =
  | { kind: "saved"; answer: SaleAnswer }
  | { kind: "unreachable" }
  | { kind: "refused"; message: string };

const UNANSWERED: SendOutcome = Object.freeze({ kind: "unreachable" });

async function sendWithRetries(backend: SaleBackend, args: Record<string, unknown>): Promise<SendOutcome> {
  for (let attempt = 1; attempt <= MAX_ATTEMPTS; attempt++) {
    let answer: Awaited<ReturnType<SaleBackend["rpc"]>>;
    try {
      answer = await backend.rpc("create_pos_sale", args);
    } catch {
      return { kind: "unreachable" };
    }
    if (!answer.error) return { kind: "saved", answer: answer.data as SaleAnswer };
    if (isUnreachable(answer)) return { kind: "unreachable" };
    if (!RETRIED_CODES.has(answer.error.code ?? "") || attempt === MAX_ATTEMPTS) {
      return { kind: "refused", message: answer.error.message || "The sale could not be saved." };
    }
  }
  return { kind: "refused", message: "The sale could not be saved." };
}

/**
 * One call of the sale procedure with its retries: a serialization failure or deadlock is
 * tried again, three attempts in all. The same key makes that safe: a sale that did
 * commit is answered again instead of being saved twice. No answer within the time limit
 * counts as a backend that cannot be reached.
 */
export async function sendSale(
  backend: SaleBackend,
  args: Record<string, unknown>,
  timeLimitMs: number = SAVE_TIME_LIMIT_MS,
): Promise<SendOutcome> {
  return withTimeout(() => sendWithRetries(backend, args), timeLimitMs, UNANSWERED);
}

/** Saves the sale; when the backend cannot be reached, queues it on the device. */
export async function createPOSSale(payload: SalePayload, deps: SaleDependencies): Promise<SaleOutcome> {
  const now = deps.now ?? (() => new Date());
  // The sale's own time, taken as it is completed and before any wait: every try and the
  // copy kept on the device carry it.
  const soldAt = now();
  const args = saleArguments(payload, soldAt);
  const invoiceNumber = offlineInvoiceNumber(soldAt);
  // The kept sale carries its own time and the number on its paper receipt, so the invoice
  // the backend makes of it later shows when it was sold and which receipt it was.
  const keep = (): SaleOutcome => {
    const keptArgs = { ...args, p_created_at: soldAt.toISOString(), p_offline_number: invoiceNumber };
    try {
      const entry = enqueueSale(deps.storage, payload.businessId, payload.idempotencyKey, keptArgs, soldAt, invoiceNumber);
      return { kind: "queued", record: offlineSaleRecord(entry.id, invoiceNumber, payload.view) };
    } catch (failure) {
      const reason = failure instanceof OfflineQueueError ? failure.message : "The sale could not be kept on this device.";
      return { kind: "failed", message: "The backend cannot be reached and " + reason.charAt(0).toLowerCase() + reason.slice(1) };
    }
  };

  if (deps.keepAtOnce?.()) {
    const kept = keep();
    // A device that cannot keep the sale tries the backend after all.
    if (kept.kind === "queued") return kept;
  }
  const sent = await sendSale(deps.backend, args, deps.timeLimitMs);
  if (sent.kind === "saved") return { kind: "saved", record: onlineSaleRecord(sent.answer, payload.view) };
  if (sent.kind === "refused") return { kind: "failed", message: sent.message };
  deps.onUnreachable?.();
  return keep();
}
