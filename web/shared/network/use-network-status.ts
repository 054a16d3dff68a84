import { useSyncExternalStore } from "react";
import { networkStatus, type NetworkStatus } from "./network-status";

/** True while the network status reports online; re-renders its owner when that changes. */
export function useNetworkStatus(status: NetworkStatus = networkStatus): boolean {
  return useSyncExternalStore(status.subscribe, () => status.get() === "online", () => true);
}
