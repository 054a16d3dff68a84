// The page's one client of the backend. Address and public key are build settings; both
// default to the local backend so a plain checkout runs without any set-up.
import { createClient, type Session, type SupabaseClient } from "@supabase/supabase-js";
import { BACKEND_ANON_KEY, BACKEND_URL } from "./backend-settings";
import { networkStatus, type NetworkStatus } from "@/shared/network/network-status";

export { BACKEND_ANON_KEY, BACKEND_URL, DEFAULT_BACKEND_ANON_KEY, DEFAULT_BACKEND_URL } from "./backend-settings";

/** The project reference of a backend address: the first label of its host name. */
export function projectReference(url: string): string {
  try {
    return new URL(url).hostname.split(".")[0] ?? "";
  } catch {
    return "";
  }
}

/** Local-storage key of the signed-in session. */
export function sessionStorageKey(url: string): string {
  return "tlwmk-session-" + projectReference(url);
}

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

/**
 * Local storage when the page may use it, else page memory. A private window or a full
 * disk makes local storage throw; the session then lasts as long as the page instead of
 * the sign-in failing.
 */
export function createSessionStorage(preferred?: KeyValueStorage | null): KeyValueStorage {
  const memory = new Map<string, string>();
  const attempt = <T>(use: (storage: KeyValueStorage) => T, fallback: () => T): T => {
    if (!preferred) return fallback();
    try {
      return use(preferred);
    } catch {
      return fallback();
    }
  };
  return {
    getItem: (key) => attempt((s) => s.getItem(key), () => memory.get(key) ?? null),
    setItem: (key, value) =>
      attempt(
        (s) => {
          s.setItem(key, value);
          memory.delete(key);
        },
        () => void memory.set(key, value),
      ),
    removeItem: (key) => {
      memory.delete(key);
      attempt((s) => s.removeItem(key), () => undefined);
    },
  };
}

/** The browser's local storage, or null where the page may not use it. */
export function browserLocalStorage(): KeyValueStorage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export type BackendClient = SupabaseClient;

/** The stored session's key and the keys kept beside it. */
export function sessionKeys(url: string): string[] {
  const key = sessionStorageKey(url);
  return [key, key + "-code-verifier", key + "-user"];
}

const pageSessionStorage = createSessionStorage(browserLocalStorage());

/**
 * Drops the session this device keeps, without asking the backend: signing out must not
 * depend on a backend that may be stopped or hanging.
 */
export function forgetStoredSession(storage: KeyValueStorage = pageSessionStorage, url: string = BACKEND_URL): void {
  for (const key of sessionKeys(url)) storage.removeItem(key);
}

/**
 * Stores `session` as the client keeps it on this device, without asking the backend: the
 * client reads its session from here for every request.
 */
export function keepStoredSession(session: Session, storage: KeyValueStorage = pageSessionStorage, url: string = BACKEND_URL): void {
  storage.setItem(sessionStorageKey(url), JSON.stringify(session));
}

/** How long one renewal of the session's access waits for the backend, as a sign-in does. */
export const TOKEN_RENEWAL_LIMIT_MS = 8_000;

const isRenewal = (input: RequestInfo | URL): boolean => {
  const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
  return url.includes("/auth/v1/token") && url.includes("grant_type=refresh_token");
};

/**
 * The client's requests, with its renewals of the session's access bounded. Every request
 * of the page waits for a pending renewal, so a renewal is held back while the backend is
 * known to be out of reach (it goes out the moment the backend answers again, instead of
 * failing into the client's ever longer pauses between tries) and is given up after
 * `limitMs` when it gets no answer. It tells the network status what it found. Other
 * requests pass unchanged: each caller bounds its own.
 */
export function renewalBoundedFetch(
  network: NetworkStatus,
  limitMs: number = TOKEN_RENEWAL_LIMIT_MS,
  fetchFn: typeof fetch = (...args) => fetch(...args),
): typeof fetch {
  return async (input, init) => {
    if (!isRenewal(input)) return fetchFn(input, init);
    await network.whenOnline(init?.signal);
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), limitMs);
    init?.signal?.addEventListener("abort", () => controller.abort());
    try {
      const answer = await fetchFn(input, { ...init, signal: controller.signal });
      network.set("online");
      return answer;
    } catch (failure) {
      network.set("offline");
      throw failure;
    } finally {
      clearTimeout(timer);
    }
  };
}

export const customSupabaseClient: BackendClient = createClient(BACKEND_URL, BACKEND_ANON_KEY, {
  global: { fetch: renewalBoundedFetch(networkStatus) },
  auth: {
    storageKey: sessionStorageKey(BACKEND_URL),
    storage: pageSessionStorage,
    persistSession: true,
    autoRefreshToken: true,
    detectSessionInUrl: false,
  },
});
