// The page's one view of whether its backend can be reached. It starts from the browser's
// online flag and follows the window's online and offline events; requests tell it what
// they found (an answer, or none); and while it holds the backend out of reach and anyone
// is listening, it asks the backend itself every few seconds, each ask bounded in time, so
// the first answer after an outage puts the page back online whatever screen is shown.
// Nothing else decides the page's connection state: the others ask it and tell it.
import { BACKEND_ANON_KEY, BACKEND_URL } from "@/shared/data/backend-settings";

export type NetworkState = "online" | "offline";

type Listener = (state: NetworkState) => void;

export interface NetworkStatus {
  get(): NetworkState;
  /** Tells what a request found: "online" when the backend answered, "offline" when it could not be reached. */
  set(state: NetworkState): void;
  subscribe(listener: Listener): () => void;
  /** Settles once the backend is held reachable (at once when it is); fails when `signal` ends the wait. */
  whenOnline(signal?: AbortSignal | null): Promise<void>;
}

/**
 * A light request to the backend, ended through `signal` when it is given up. True when
 * the backend answered at all (a refusal is an answer); false when it could not be reached.
 */
export type ReachabilityCheck = (signal: AbortSignal) => PromiseLike<boolean>;

/** How long after a failed check the backend is asked again. */
export const REACHABILITY_CHECK_EVERY_MS = 3_000;
/** How long one check waits for an answer before it counts as none. */
export const REACHABILITY_CHECK_LIMIT_MS = 3_000;

export interface ReachabilityChecking {
  check: ReachabilityCheck;
  everyMs?: number;
  limitMs?: number;
}

interface EventSource {
  addEventListener(type: string, listener: () => void): void;
}

/**
 * Asks the backend with its public key alone, so the ask needs no signed-in session (whose
 * renewal may itself wait for the backend). Any HTTP answer, a refusal included, means the
 * backend is there.
 */
export function backendCheck(url: string, key: string, fetchFn: typeof fetch = (...args) => fetch(...args)): ReachabilityCheck {
  return async (signal) => {
    try {
      await fetchFn(`${url}/rest/v1/stores?select=id&limit=1`, {
        method: "HEAD",
        headers: { apikey: key, Authorization: `Bearer ${key}` },
        signal,
      });
      return true;
    } catch {
      return false;
    }
  };
}

export function createNetworkStatus(initiallyOnline: boolean, events?: EventSource, checking?: ReachabilityChecking): NetworkStatus {
  let state: NetworkState = initiallyOnline ? "online" : "offline";
  const listeners = new Set<Listener>();
  const everyMs = checking?.everyMs ?? REACHABILITY_CHECK_EVERY_MS;
  const limitMs = checking?.limitMs ?? REACHABILITY_CHECK_LIMIT_MS;
  let checkTimer: ReturnType<typeof setTimeout> | null = null;
  let asking: AbortController | null = null;

  const wanted = () => checking !== undefined && state === "offline" && listeners.size > 0;

  function stopChecking() {
    if (checkTimer !== null) clearTimeout(checkTimer);
    checkTimer = null;
    asking?.abort();
    asking = null;
  }

  function scheduleCheck(delayMs: number) {
    if (!wanted() || checkTimer !== null || asking !== null) return;
    checkTimer = setTimeout(() => {
      checkTimer = null;
      void ask();
    }, delayMs);
  }

  async function ask() {
    if (!checking || !wanted()) return;
    const controller = new AbortController();
    asking = controller;
    const limit = new Promise<boolean>((resolve) => {
      const timer = setTimeout(() => resolve(false), limitMs);
      controller.signal.addEventListener("abort", () => {
        clearTimeout(timer);
        resolve(false);
      });
    });
    let answered: boolean;
    try {
      answered = await Promise.race([Promise.resolve(checking.check(controller.signal)).then((yes) => yes, () => false), limit]);
    } catch {
      answered = false;
    }
    if (asking !== controller) return;
    asking = null;
    // A check given up on is ended, so it holds no connection while the backend hangs.
    controller.abort();
    if (answered) status.set("online");
    else scheduleCheck(everyMs);
  }

  const status: NetworkStatus = {
    get: () => state,
    set(next) {
      if (next === state) return;
      state = next;
      if (state === "online") stopChecking();
      else scheduleCheck(everyMs);
      for (const listener of [...listeners]) listener(state);
    },
    subscribe(listener) {
      listeners.add(listener);
      // The first to listen to a page already held offline has the backend asked at once:
      // the state may be older than the backend's return.
      scheduleCheck(0);
      return () => {
        listeners.delete(listener);
        if (listeners.size === 0) stopChecking();
      };
    },
    whenOnline(signal) {
      if (state === "online") return Promise.resolve();
      return new Promise<void>((resolve, reject) => {
        if (signal?.aborted) return reject(signal.reason);
        const done = () => {
          unsubscribe();
          signal?.removeEventListener("abort", ended);
        };
        const ended = () => {
          done();
          reject(signal?.reason);
        };
        const unsubscribe = status.subscribe((next) => {
          if (next !== "online") return;
          done();
          resolve();
        });
        signal?.addEventListener("abort", ended);
      });
    },
  };
  events?.addEventListener("online", () => status.set("online"));
  events?.addEventListener("offline", () => status.set("offline"));
  return status;
}

const browserOnline = typeof navigator === "undefined" || navigator.onLine !== false;

/** The page's single network status, asking the page's backend while it is out of reach. */
export const networkStatus: NetworkStatus = createNetworkStatus(
  browserOnline,
  typeof window === "undefined" ? undefined : window,
  { check: backendCheck(BACKEND_URL, BACKEND_ANON_KEY) },
);
