// The register's view of the sales kept on this device: how many wait, which the backend
// refused and why. While its owner is mounted it also has them sent (kept-sales-sender):
// when the page starts, as soon as the backend answers again, and every 30 s while any
// wait and the page is online.
import { useEffect, useState } from "react";
import { customSupabaseClient } from "@/shared/data/backend-client";
import { networkStatus as pageNetworkStatus } from "@/shared/network/network-status";
import {
  LEGACY_QUEUE_KEY_PREFIX,
  listQueuedSales,
  OFFLINE_SALE_KEY_PREFIX,
  subscribeToQueue,
  type OfflineSaleRecord,
  type QueueStorage,
} from "./offline-sale-queue";
import { shareKeptSalesSender, type KeptSalesSenderDeps } from "./kept-sales-sender";

export const OFFLINE_RETRY_MS = 30_000;

export interface RefusedSale {
  id: string;
  invoice_number: string;
  message: string;
}

export interface KeptSale {
  id: string;
  /** The number on the sale's paper receipt. */
  invoice_number: string;
  /** When the sale was made (ISO 8601). */
  sold_at: string;
}

export interface OfflineSalesView {
  waiting: number;
  /** Every sale waiting, oldest first. */
  kept: KeptSale[];
  refused: RefusedSale[];
  /** Entries on this device that cannot be read; kept, never dropped. */
  damaged: number;
}

/** What the kept-sales view and its sending need; the page's own unless a test gives others. */
export type OfflineSalesDeps = KeptSalesSenderDeps;

export function pageQueueStorage(): QueueStorage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

const PAGE_DEPS: OfflineSalesDeps = {
  backend: customSupabaseClient,
  storage: pageQueueStorage,
  network: pageNetworkStatus,
  retryMs: OFFLINE_RETRY_MS,
};

const EMPTY: OfflineSalesView = { waiting: 0, kept: [], refused: [], damaged: 0 };

function soldAt(sale: OfflineSaleRecord): string {
  const given = sale.args["p_created_at"];
  return typeof given === "string" && given !== "" ? given : sale.queued_at;
}

export function readOfflineSales(storage: QueueStorage | null, businessId: string | null): OfflineSalesView {
  if (!storage || !businessId) return EMPTY;
  try {
    const { sales, damaged } = listQueuedSales(storage, businessId);
    return {
      waiting: sales.length,
      kept: sales.map((sale) => ({ id: sale.id, invoice_number: sale.invoice_number ?? sale.id, sold_at: soldAt(sale) })),
      refused: sales
        .filter((sale) => typeof sale.last_error === "string" && sale.last_error !== "")
        .map((sale) => ({ id: sale.id, invoice_number: sale.invoice_number ?? sale.id, message: sale.last_error as string })),
      damaged: damaged.length,
    };
  } catch {
    return EMPTY;
  }
}

/**
 * Has the business's kept sales sent while its owner is mounted, whatever it shows; the
 * staff screens hold it, so a sale is sent from settings too.
 */
export function useKeptSalesSending(businessId: string | null, overrides: Partial<OfflineSalesDeps> = {}): void {
  const [deps] = useState<OfflineSalesDeps>(() => ({ ...PAGE_DEPS, ...overrides }));
  useEffect(() => (businessId ? shareKeptSalesSender(businessId, deps) : undefined), [businessId, deps]);
}

export function useOfflineSales(businessId: string | null, overrides: Partial<OfflineSalesDeps> = {}): OfflineSalesView {
  const [deps] = useState<OfflineSalesDeps>(() => ({ ...PAGE_DEPS, ...overrides }));
  const [view, setView] = useState<OfflineSalesView>(() => readOfflineSales(deps.storage(), businessId));

  useEffect(() => {
    if (!businessId) return;
    let live = true;
    const refresh = () => {
      if (live) setView(readOfflineSales(deps.storage(), businessId));
    };
    const unsubscribeQueue = subscribeToQueue((changedBusiness) => {
      if (changedBusiness === businessId) refresh();
    });
    // Another tab of this page keeping or sending a sale changes the count too.
    const onStorage = (event: StorageEvent) => {
      const key = event.key;
      if (key === null || key.startsWith(OFFLINE_SALE_KEY_PREFIX) || key.startsWith(LEGACY_QUEUE_KEY_PREFIX)) refresh();
    };
    if (typeof window !== "undefined") window.addEventListener("storage", onStorage);
    refresh();
    // A sale sent or refused changes the queue, which refreshes the view.
    const stopSending = shareKeptSalesSender(businessId, deps);
    return () => {
      live = false;
      stopSending();
      unsubscribeQueue();
      if (typeof window !== "undefined") window.removeEventListener("storage", onStorage);
    };
  }, [businessId, deps]);

  return view;
}
