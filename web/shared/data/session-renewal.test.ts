// The backend client as the page builds it, with an access token that has expired while
// the backend is away: the page's checks still go out, and once the backend answers again
// the page is back online and the session renewed within a check's time.
import { createClient } from "@supabase/supabase-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { backendCheck, createNetworkStatus } from "@/shared/network/network-status";
import { renewalBoundedFetch, sessionStorageKey, type KeyValueStorage } from "./backend-client";

const URL = "http://backend.test";
const KEY = "public-key";

/**
 * A backend that is away until it goes on: "paused" takes requests and answers none (until
 * it goes on), "stopped" refuses each connection at once.
 */
function backendAway(mode: "paused" | "stopped") {
  let paused = true;
  const held: Array<() => void> = [];
  const sent: Array<{ kind: "renewal" | "check" | "other"; at: number }> = [];
  const answer = (url: string): Response =>
    url.includes("/auth/v1/token")
      ? Response.json({ access_token: "new", refresh_token: "r2", expires_in: 3600, token_type: "bearer", user: { id: "u1" } })
      : Response.json([]);
  const fetchFn: typeof fetch = (input, init) => {
    const url = String(input);
    sent.push({ kind: url.includes("/auth/v1/token") ? "renewal" : init?.method === "HEAD" ? "check" : "other", at: Date.now() });
    if (!paused) return Promise.resolve(answer(url));
    if (mode === "stopped") return Promise.reject(new TypeError("Failed to fetch"));
    return new Promise((resolve, reject) => {
      const go = () => resolve(answer(url));
      held.push(go);
      init?.signal?.addEventListener("abort", () => {
        held.splice(held.indexOf(go), 1);
        reject(new DOMException("aborted", "AbortError"));
      });
    });
  };
  const goOn = () => {
    paused = false;
    for (const go of held.splice(0)) go();
  };
  return { fetchFn, sent, goOn };
}

function memoryStorage(entries: Record<string, string>): KeyValueStorage {
  const map = new Map(Object.entries(entries));
  return { getItem: (key) => map.get(key) ?? null, setItem: (key, value) => void map.set(key, value), removeItem: (key) => void map.delete(key) };
}

describe("the session's renewal while the backend is away", () => {
  beforeEach(() => vi.useFakeTimers({ now: new Date("2026-03-05T10:00:00Z") }));
  afterEach(() => vi.useRealTimers());

  it.each(["paused", "stopped"] as const)("keeps the checks going while the backend is %s, and is back online with a renewed session within a check's time of its return", async (mode) => {
    // The client says on the console each time a request fails.
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const backend = backendAway(mode);
    const storageKey = sessionStorageKey(URL);
    const expired = { access_token: "old", refresh_token: "r1", expires_in: 3600, expires_at: Math.floor(Date.now() / 1000) - 60, token_type: "bearer", user: { id: "u1" } };
    const network = createNetworkStatus(true, undefined, { check: backendCheck(URL, KEY, backend.fetchFn) });
    const client = createClient(URL, KEY, {
      global: { fetch: renewalBoundedFetch(network, 8_000, backend.fetchFn) },
      auth: { storage: memoryStorage({ [storageKey]: JSON.stringify(expired) }), storageKey, persistSession: true, autoRefreshToken: true, detectSessionInUrl: false },
    });
    // A screen follows the network status, as the register does.
    const stop = network.subscribe(() => undefined);
    let token: string | null = null;
    void client.auth.getSession().then(({ data }) => (token = data.session?.access_token ?? null));

    await vi.advanceTimersByTimeAsync(60_000);
    expect(network.get()).toBe("offline");
    expect(token).toBeNull();
    const checks = backend.sent.filter((request) => request.kind === "check");
    // One ask every few seconds after the renewal found the backend away (3 s apart, plus
    // the 3 s each waits for a backend that hangs).
    expect(checks.length).toBeGreaterThanOrEqual(mode === "paused" ? 8 : 16);
    // The renewal is not tried again and again against a backend that is away.
    expect(backend.sent.filter((request) => request.kind === "renewal").length).toBeLessThanOrEqual(2);

    const back = Date.now();
    backend.goOn();
    let onlineAt: number | null = null;
    network.subscribe((state) => {
      if (state === "online") onlineAt ??= Date.now();
    });
    await vi.advanceTimersByTimeAsync(3_000);
    expect(network.get()).toBe("online");
    expect((onlineAt ?? Infinity) - back).toBeLessThanOrEqual(3_000);
    expect(token).toBe("new");
    stop();
    await client.auth.stopAutoRefresh();
  });
});
