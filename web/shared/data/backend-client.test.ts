import { describe, expect, it } from "vitest";
import { createSessionStorage, projectReference, sessionStorageKey, type KeyValueStorage } from "./backend-client";

describe("session storage key", () => {
  it.each([
    ["http://127.0.0.1:54321", "tlwmk-session-127"],
    ["https://abcdefgh.supabase.co", "tlwmk-session-abcdefgh"],
    ["not a url", "tlwmk-session-"],
  ])("%s -> %s", (url, key) => {
    expect(sessionStorageKey(url)).toBe(key);
  });

  it("takes the first label of the host name as project reference", () => {
    expect(projectReference("http://localhost:54321/rest")).toBe("localhost");
  });
});

describe("session storage", () => {
  function throwingStorage(): KeyValueStorage {
    const fail = (): never => {
      throw new DOMException("denied", "SecurityError");
    };
    return { getItem: fail, setItem: fail, removeItem: fail };
  }

  it("keeps the session in page memory when local storage refuses", () => {
    const storage = createSessionStorage(throwingStorage());
    storage.setItem("k", "session");
    expect(storage.getItem("k")).toBe("session");
    storage.removeItem("k");
    expect(storage.getItem("k")).toBeNull();
  });

  it("uses local storage when it works", () => {
    const backing = new Map<string, string>();
    const local: KeyValueStorage = {
      getItem: (k) => backing.get(k) ?? null,
      setItem: (k, v) => void backing.set(k, v),
      removeItem: (k) => void backing.delete(k),
    };
    createSessionStorage(local).setItem("k", "v");
    expect(backing.get("k")).toBe("v");
  });
});
