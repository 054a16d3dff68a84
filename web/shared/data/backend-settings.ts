// Where the page's backend is and the public key it is asked with: build settings, both
// defaulting to the local backend so a plain checkout runs without any set-up.

export const DEFAULT_BACKEND_URL = "http://127.0.0.1:54321";
export const DEFAULT_BACKEND_ANON_KEY = "sb_publishable_korvane_local";

function buildSetting(value: unknown, fallback: string): string {
  return typeof value === "string" && value.trim() !== "" ? value.trim() : fallback;
}

export const BACKEND_URL = buildSetting(import.meta.env.VITE_BACKEND_URL, DEFAULT_BACKEND_URL);
export const BACKEND_ANON_KEY = buildSetting(import.meta.env.VITE_BACKEND_ANON_KEY, DEFAULT_BACKEND_ANON_KEY);
