// The page's view of its connection: starts from the browser's online flag, follows the
// window's online and offline events, and may be set by code that learns better (a
// request that could not reach the backend).

export type NetworkState = "online" | "offline";

type Listener = (state: NetworkState) => void;

export interface NetworkStatus {
  get(): NetworkState;
  set(state: NetworkState): void;
  subscribe(listener: Listener): () => void;
}

interface EventSource {
  addEventListener(type: string, listener: () => void): void;
}

export function createNetworkStatus(initiallyOnline: boolean, events?: EventSource): NetworkStatus {
  let state: NetworkState = initiallyOnline ? "online" : "offline";
  const listeners = new Set<Listener>();
  const status: NetworkStatus = {
    get: () => state,
    set(next) {
      if (next === state) return;
      state = next;
      for (const listener of [...listeners]) listener(state);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
  events?.addEventListener("online", () => status.set("online"));
  events?.addEventListener("offline", () => status.set("offline"));
  return status;
}

const browserOnline = typeof navigator === "undefined" || navigator.onLine !== false;

/** The page's single network status. */
export const networkStatus: NetworkStatus = createNetworkStatus(
  browserOnline,
  typeof window === "undefined" ? undefined : window,
);
