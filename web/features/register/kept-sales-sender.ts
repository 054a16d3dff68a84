// Sends the sales kept on this device as soon as the backend answers again, whatever the
// register shows. While the page holds the backend to be out of reach, a light request
// asks it every few seconds, each bounded in time; the first answer puts the page back
// online, and an online page sends what waits at once, then every 30 s while any wait
// (a refused sale is tried again). Nothing here runs once its owner has stopped it.
import type { NetworkStatus } from "@/shared/network/network-status";
import { withTimeout } from "@/features/till/with-timeout";
import { listQueuedSales, type QueueStorage } from "./offline-sale-queue";
import { replayQueuedSales } from "./offline-sale-replay";
import type { SaleBackend } from "./pos-sale-service";

/** How long after a failed check the backend is asked again. */
export const REACHABILITY_CHECK_EVERY_MS = 3_000;
/** How long one check waits for an answer before it counts as none. */
export const REACHABILITY_CHECK_LIMIT_MS = 3_000;

/**
 * A light request to the backend, ended through `signal` when it is given up. True when
 * the backend answered at all (a refusal is an answer); false when it could not be reached.
 */
export type ReachabilityCheck = (businessId: string, signal: AbortSignal) => PromiseLike<boolean>;

export interface KeptSalesSenderDeps {
  backend: SaleBackend;
  storage: () => QueueStorage | null;
  network: NetworkStatus;
  /** How often sales still waiting are sent again while the page is online. */
  retryMs: number;
  check: ReachabilityCheck;
  checkEveryMs: number;
  checkLimitMs: number;
}

function waitingCount(storage: QueueStorage | null, businessId: string): number {
  if (!storage) return 0;
  try {
    return listQueuedSales(storage, businessId).sales.length;
  } catch {
    return 0;
  }
}

/** Starts sending for `businessId`; answers the function that stops it. */
export function startKeptSalesSender(businessId: string, deps: KeptSalesSenderDeps): () => void {
  let live = true;
  let checkTimer: ReturnType<typeof setTimeout> | null = null;
  let checking = false;
  const offline = () => deps.network.get() === "offline";

  const send = () => {
    const storage = deps.storage();
    if (!live || !storage || waitingCount(storage, businessId) === 0) return;
    void replayQueuedSales(businessId, {
      backend: deps.backend,
      storage,
      onReachability: (reachable) => {
        if (live) deps.network.set(reachable ? "online" : "offline");
      },
    }).catch(() => undefined);
  };

  const check = async () => {
    checkTimer = null;
    if (!live || !offline() || checking) return;
    checking = true;
    const controller = new AbortController();
    const answered = await withTimeout(() => deps.check(businessId, controller.signal), deps.checkLimitMs, false);
    checking = false;
    // A request given up on is ended, so it holds no connection while the backend hangs.
    if (!answered) controller.abort();
    if (!live) return;
    if (answered) deps.network.set("online");
    else scheduleCheck();
  };

  function scheduleCheck(delayMs = deps.checkEveryMs) {
    if (!live || !offline() || checkTimer !== null || checking) return;
    checkTimer = setTimeout(() => void check(), delayMs);
  }

  const unsubscribe = deps.network.subscribe((state) => {
    if (state === "online") {
      if (checkTimer !== null) clearTimeout(checkTimer);
      checkTimer = null;
      send();
    } else {
      scheduleCheck();
    }
  });
  const retry = setInterval(() => {
    if (!offline()) send();
  }, deps.retryMs);

  // A page that starts offline asks at once: its flag may be older than the backend's return.
  if (offline()) scheduleCheck(0);
  else send();

  return () => {
    live = false;
    unsubscribe();
    clearInterval(retry);
    if (checkTimer !== null) clearTimeout(checkTimer);
    checkTimer = null;
  };
}

const shared = new Map<string, { owners: number; stop: () => void }>();

/**
 * One sender per business on this page, however many screens want one: the first owner
 * starts it with its dependencies, the last one to let go stops it. Answers the release.
 */
export function shareKeptSalesSender(businessId: string, deps: KeptSalesSenderDeps): () => void {
  let entry = shared.get(businessId);
  if (!entry) {
    entry = { owners: 0, stop: startKeptSalesSender(businessId, deps) };
    shared.set(businessId, entry);
  }
  const held = entry;
  held.owners++;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    held.owners--;
    if (held.owners === 0) {
      held.stop();
      if (shared.get(businessId) === held) shared.delete(businessId);
    }
  };
}
