// The page's one client of the backend. Address and public key are build settings; both
// default to the local backend so a plain checkout runs without any set-up.
import { createClient, type SupabaseClient } from "@supabase/supabase-js";

export const DEFAULT_BACKEND_URL = "http://127.0.0.1:54321";
export const DEFAULT_BACKEND_ANON_KEY = "sb_publishable_korvane_local";

function buildSetting(value: unknown, fallback: string): string {
  return typeof value === "string" && value.trim() !== "" ? value.trim() : fallback;
}

export const BACKEND_URL = buildSetting(import.meta.env.VITE_BACKEND_URL, DEFAULT_BACKEND_URL);
export const BACKEND_ANON_KEY = buildSetting(import.meta.env.VITE_BACKEND_ANON_KEY, DEFAULT_BACKEND_ANON_KEY);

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

export const customSupabaseClient: BackendClient = createClient(BACKEND_URL, BACKEND_ANON_KEY, {
  auth: {
    storageKey: sessionStorageKey(BACKEND_URL),
    storage: pageSessionStorage,
    persistSession: true,
    autoRefreshToken: true,
    detectSessionInUrl: false,
  },
});
