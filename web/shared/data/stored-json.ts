// Reading back what this device stored as JSON: storage that is missing, refuses to be
// read or holds text that is not JSON all count as nothing stored.
import type { KeyValueStorage } from "./backend-client";

/** The parsed value stored under `key`, or undefined when there is none to be had. */
export function readStoredJson(storage: KeyValueStorage | null, key: string): unknown {
  let text: string | null;
  try {
    text = storage?.getItem(key) ?? null;
  } catch {
    return undefined;
  }
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}
