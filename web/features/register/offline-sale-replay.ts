// Sends the sales kept on this device once the backend answers again, oldest first, each
// with the idempotency key it was first tried with: a sale whose first answer was lost
// is answered with its existing invoice instead of being saved twice. A sale leaves the
// queue only when the backend has saved it; a refusal is kept with its reason.
import {
  listQueuedSales,
  removeQueuedSale,
  updateQueuedSale,
  type OfflineSaleRecord,
  type QueueStorage,
} from "./offline-sale-queue";
import { sendSale, type SaleBackend } from "./pos-sale-service";

export interface ReplayDependencies {
  backend: SaleBackend;
  storage: QueueStorage;
  /** Told when a replay showed that the backend cannot be reached, or that it answers again. */
  onReachability?: (reachable: boolean) => void;
  /** How long one send waits for the backend; the sale service's limit unless given. */
  timeLimitMs?: number;
}

export interface ReplayReport {
  /** Sales the backend saved (or had already saved) in this run. */
  sent: number;
  /** Sales the backend refused; they stay on the device. */
  refused: number;
  /** True when the run stopped because the backend could not be reached. */
  unreachable: boolean;
}

async function replayOne(record: OfflineSaleRecord, deps: ReplayDependencies): Promise<"sent" | "refused" | "unreachable"> {
  const outcome = await sendSale(deps.backend, record.args, deps.timeLimitMs);
  if (outcome.kind === "saved") {
    removeQueuedSale(deps.storage, record.business_id, record.id);
    return "sent";
  }
  const attempts = (Number(record.attempts) || 0) + 1;
  if (outcome.kind === "unreachable") {
    updateQueuedSale(deps.storage, { ...record, attempts });
    return "unreachable";
  }
  updateQueuedSale(deps.storage, { ...record, attempts, last_error: outcome.message });
  return "refused";
}

async function replay(businessId: string, deps: ReplayDependencies): Promise<ReplayReport> {
  const report: ReplayReport = { sent: 0, refused: 0, unreachable: false };
  const { sales } = listQueuedSales(deps.storage, businessId);
  for (const record of sales) {
    const result = await replayOne(record, deps);
    if (result === "unreachable") {
      report.unreachable = true;
      deps.onReachability?.(false);
      return report;
    }
    report[result === "sent" ? "sent" : "refused"]++;
  }
  if (report.sent > 0 || report.refused > 0) deps.onReachability?.(true);
  return report;
}

const running = new Map<string, Promise<ReplayReport>>();

/**
 * Replays the business's queue. One run per business at a time on this page: a call
 * while one runs joins it. (Another tab replaying at the same moment is harmless, since
 * the key makes the backend answer a second send with the first invoice.)
 */
export function replayQueuedSales(businessId: string, deps: ReplayDependencies): Promise<ReplayReport> {
  const current = running.get(businessId);
  if (current) return current;
  const run = replay(businessId, deps).finally(() => {
    if (running.get(businessId) === run) running.delete(businessId);
  });
  running.set(businessId, run);
  return run;
}
