// Sends the sales kept on this device as soon as the backend answers again, whatever the
// register shows: at once when the page's network status finds the backend back (it asks
// the backend itself while it is away), then every 30 s while any wait and the page is
// online (a refused sale is tried again). A send tells the network status what it found.
// Nothing here runs once its owner has stopped it.
import type { NetworkStatus } from "@/shared/network/network-status";
import { listQueuedSales, type QueueStorage } from "./offline-sale-queue";
import { replayQueuedSales } from "./offline-sale-replay";
import type { SaleBackend } from "./pos-sale-service";

export interface KeptSalesSenderDeps {
  backend: SaleBackend;
  storage: () => QueueStorage | null;
  network: NetworkStatus;
  /** How often sales still waiting are sent again while the page is online. */
  retryMs: number;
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
  const online = () => deps.network.get() === "online";

  const send = () => {
    const storage = deps.storage();
    if (!live || !online() || !storage || waitingCount(storage, businessId) === 0) return;
    void replayQueuedSales(businessId, {
      backend: deps.backend,
      storage,
      onReachability: (reachable) => {
        if (live) deps.network.set(reachable ? "online" : "offline");
      },
    }).catch(() => undefined);
  };

  // Listening also keeps the network status asking the backend while it is away.
  const unsubscribe = deps.network.subscribe((state) => {
    if (state === "online") send();
  });
  const retry = setInterval(send, deps.retryMs);
  send();

  return () => {
    live = false;
    unsubscribe();
    clearInterval(retry);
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
