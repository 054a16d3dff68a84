// Whether the backend's realtime service answers: each check joins a fresh probe topic
// and counts a join within the limit as live. Nothing is sent on the topic.
import { useCallback, useState } from "react";
import { customSupabaseClient } from "@/shared/data/backend-client";
import { REALTIME_PROBE_LIMIT_MS } from "./device-status";
import { useMountedRef } from "./use-mounted-ref";

export type RealtimeHealth = "idle" | "checking" | "live" | "down";

export interface ProbeChannel {
  subscribe(callback: (status: string) => void): unknown;
}

/** The backend client's realtime channels; the shared client fits it. */
export interface RealtimeClient {
  channel(topic: string): ProbeChannel;
  removeChannel(channel: ProbeChannel): unknown;
}

export interface DeviceManagerHealth {
  state: RealtimeHealth;
  checkedAt: number | null;
  check(): void;
}

export interface DeviceManagerHealthDeps {
  client: () => RealtimeClient;
  now: () => number;
}

const PAGE_DEPS: DeviceManagerHealthDeps = {
  client: () => customSupabaseClient as unknown as RealtimeClient,
  now: () => Date.now(),
};

/**
 * Joins a fresh probe topic and reports the first answer: "live" on joining, "down" on a
 * channel error, a subscription time-out or silence past the limit. The channel is
 * always removed afterwards, outside the status callback.
 */
export function probeRealtime(
  deps: DeviceManagerHealthDeps,
  businessId: string,
  onAnswer: (answer: "live" | "down") => void,
): void {
  const client = deps.client();
  let answered = false;
  let channel: ProbeChannel | null = null;
  const finish = (answer: "live" | "down") => {
    if (answered) return;
    answered = true;
    clearTimeout(timer);
    onAnswer(answer);
    setTimeout(() => {
      if (channel === null) return;
      try {
        void Promise.resolve(client.removeChannel(channel)).catch(() => undefined);
      } catch {
        // Leaving a probe topic that already failed may fail too; nothing depends on it.
      }
    }, 0);
  };
  const timer = setTimeout(() => finish("down"), REALTIME_PROBE_LIMIT_MS);
  try {
    channel = client.channel(`devmgr-health:${businessId}:${deps.now()}`);
    channel.subscribe((status) => {
      if (status === "SUBSCRIBED") finish("live");
      else if (status === "CHANNEL_ERROR" || status === "TIMED_OUT") finish("down");
    });
  } catch {
    finish("down");
  }
}

export function useDeviceManagerHealth(
  businessId: string | null | undefined,
  enabled = true,
  deps: DeviceManagerHealthDeps = PAGE_DEPS,
): DeviceManagerHealth {
  const [state, setState] = useState<RealtimeHealth>("idle");
  const [checkedAt, setCheckedAt] = useState<number | null>(null);
  const mounted = useMountedRef();

  const check = useCallback(() => {
    if (!businessId || !enabled) return;
    setState("checking");
    probeRealtime(deps, businessId, (answer) => {
      if (!mounted.current) return;
      setState(answer);
      setCheckedAt(deps.now());
    });
  }, [businessId, enabled, deps, mounted]);

  return { state, checkedAt, check };
}
