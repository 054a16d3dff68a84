import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createNetworkStatus } from "@/shared/network/network-status";
import { createClient, type Session } from "@supabase/supabase-js";
import {
  createSessionStorage,
  keepStoredSession,
  projectReference,
  renewalBoundedFetch,
  sessionStorageKey,
  type KeyValueStorage,
} from "./backend-client";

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

describe("a session put back on the device", () => {
  it("is the session the client then works with, without asking the backend", async () => {
    const url = "http://127.0.0.1:54321";
    const storage = createSessionStorage(null);
    const asked: string[] = [];
    const client = createClient(url, "public-key", {
      global: { fetch: async (input) => (asked.push(String(input)), new Response("{}", { status: 500 })) },
      auth: { storageKey: sessionStorageKey(url), storage, persistSession: true, autoRefreshToken: false, detectSessionInUrl: false },
    });
    const session = {
      access_token: "access-of-u2",
      refresh_token: "renewal-of-u2",
      token_type: "bearer",
      expires_in: 3600,
      expires_at: Math.floor(Date.now() / 1000) + 3600,
      user: { id: "u2", email: "second@shop.test", aud: "authenticated", app_metadata: {}, user_metadata: {}, created_at: "" },
    } as Session;
    keepStoredSession(session, storage, url);
    const { data } = await client.auth.getSession();
    expect(data.session?.access_token).toBe("access-of-u2");
    expect(data.session?.user.id).toBe("u2");
    expect(asked).toEqual([]);
  });
});

describe("renewals of the session's access", () => {
  const RENEWAL = "http://backend.test/auth/v1/token?grant_type=refresh_token";
  const LIMIT = 8_000;

  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  /** A fetch that answers only once the test lets it, or ends when its caller gives up. */
  function heldFetch() {
    const answers: Array<(response: Response) => void> = [];
    const fetchFn = vi.fn<typeof fetch>(
      (_input, init) =>
        new Promise<Response>((resolve, reject) => {
          answers.push(resolve);
          init?.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
        }),
    );
    return { fetchFn, answerAll: () => answers.splice(0).forEach((answer) => answer(new Response("{}", { status: 200 }))) };
  }

  it("holds a renewal back while the backend is away, and sends it the moment the backend is found back", async () => {
    const network = createNetworkStatus(false);
    const { fetchFn, answerAll } = heldFetch();
    const renewal = renewalBoundedFetch(network, LIMIT, fetchFn)(RENEWAL, { method: "POST" });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(fetchFn).not.toHaveBeenCalled();
    network.set("online");
    await vi.advanceTimersByTimeAsync(0);
    expect(fetchFn).toHaveBeenCalledTimes(1);
    answerAll();
    expect((await renewal).status).toBe(200);
    expect(network.get()).toBe("online");
  });

  it("gives up a renewal that gets no answer at its limit, and holds the backend away", async () => {
    const network = createNetworkStatus(true);
    const { fetchFn } = heldFetch();
    const renewal = renewalBoundedFetch(network, LIMIT, fetchFn)(RENEWAL, { method: "POST" });
    const failed = expect(renewal).rejects.toThrow("aborted");
    await vi.advanceTimersByTimeAsync(LIMIT - 1);
    expect(network.get()).toBe("online");
    await vi.advanceTimersByTimeAsync(1);
    await failed;
    expect(network.get()).toBe("offline");
  });

  it("lets every other request through at once, whatever the network status holds", async () => {
    const network = createNetworkStatus(false);
    const { fetchFn } = heldFetch();
    const bounded = renewalBoundedFetch(network, LIMIT, fetchFn);
    void bounded("http://backend.test/auth/v1/token?grant_type=password", { method: "POST" });
    void bounded("http://backend.test/rest/v1/rpc/create_pos_sale", { method: "POST" });
    await vi.advanceTimersByTimeAsync(0);
    expect(fetchFn).toHaveBeenCalledTimes(2);
  });
});
