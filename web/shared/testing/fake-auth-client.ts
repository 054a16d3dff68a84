// A backend client that knows one account (and any others it is given): enough of the auth
// and table API for the session provider, with every table read recorded.
import type { BackendClient } from "@/shared/data/backend-client";

export interface FakeAccount {
  email: string;
  password: string;
  profile: Record<string, unknown> | null;
  business: Record<string, unknown> | null;
}

type Listener = (event: string, session: unknown) => void;

export interface FakeAuthOptions {
  signedIn?: boolean;
  /** How the backend meets a sign-out: it answers, it cannot be reached, or it never answers. */
  signOutBackend?: "answers" | "down" | "hangs";
  /**
   * How the backend meets a sign-in: it answers; it cannot be reached (the client answers
   * status 0 with the browser's text); it never answers; it answers 502 from a gateway;
   * it answers 500 from the server itself; the client throws the browser's error; or it
   * answers only when the test calls `answerSignIns` ("late").
   */
  signInBackend?: "answers" | "down" | "hangs" | "gateway" | "failing" | "throws" | "late";
  /** How the backend meets a table read, as for a sign-in; `setReadBackend` changes it later. */
  readBackend?: ReadBackend;
  /**
   * How the stored session is handed over: at once; or its access has expired and its
   * renewal never answers, cannot reach the backend, or is refused (the client then drops it).
   * A renewal that "hangs" ends when the test calls `finishRenewal`.
   */
  renewal?: "not-needed" | "hangs" | "down" | "refused";
  /** Further accounts the backend knows; the first account is the one a stored session is of. */
  others?: FakeAccount[];
}

/** How the backend meets a table read: as for a sign-in; "failing" answers 500. */
export type ReadBackend = "answers" | "down" | "hangs" | "gateway" | "failing" | "throws";

export function createFakeAuthClient(account: FakeAccount, options: FakeAuthOptions = {}) {
  const listeners = new Set<Listener>();
  const accounts = [account, ...(options.others ?? [])];
  const userIdOf = (of: FakeAccount) => String(of.profile?.id ?? "user-1");
  let issued = 0;
  // The first session's token is "token"; each later one (a renewal, another sign-in) a new one.
  const makeSession = (of: FakeAccount = account) => ({
    access_token: issued++ === 0 ? "token" : `token-${issued}`,
    user: { id: userIdOf(of), email: of.email },
  });
  let signInBackend = options.signInBackend;
  /** The session the client keeps on the device (its storage), as the real client keeps it. */
  let session: ReturnType<typeof makeSession> | null = options.signedIn ? makeSession() : null;
  const pendingRenewals: Array<() => void> = [];
  let renewed = false;
  const pendingSignIns: Array<() => void> = [];
  const reads: string[] = [];
  const revoked: string[] = [];
  const signInCalls: string[] = [];
  let readBackend: ReadBackend = options.readBackend ?? "answers";
  /** Reads given up through their abort signal. */
  const aborted: string[] = [];
  const emit = (event: string) => listeners.forEach((listener) => listener(event, session));

  const client = {
    auth: {
      async getSession() {
        if (!session || !options.renewal || options.renewal === "not-needed" || renewed) return { data: { session }, error: null };
        if (options.renewal === "hangs") {
          return new Promise((resolve) => {
            pendingRenewals.push(() => resolve(session ? { data: { session }, error: null } : { data: { session: null }, error: { message: "Invalid Refresh Token", status: 400 } }));
          });
        }
        if (options.renewal === "down") return { data: { session: null }, error: { message: "Failed to fetch", status: 0 } };
        session = null;
        return { data: { session: null }, error: { message: "Invalid Refresh Token", status: 400 } };
      },
      onAuthStateChange(listener: Listener) {
        listeners.add(listener);
        // As the real client: a first event with the session, or none when it could not be had.
        const initial = options.renewal && options.renewal !== "not-needed" ? null : session;
        queueMicrotask(() => {
          if (listeners.has(listener)) listener("INITIAL_SESSION", initial);
        });
        return { data: { subscription: { unsubscribe: () => listeners.delete(listener) } } };
      },
      async signInWithPassword({ email, password }: { email: string; password: string }) {
        signInCalls.push(email);
        const known = accounts.find((candidate) => candidate.email === email && candidate.password === password);
        if (signInBackend === "hangs") return new Promise(() => undefined);
        if (signInBackend === "late") {
          return new Promise((resolve) => {
            pendingSignIns.push(() => {
              const made = makeSession(known ?? account);
              session = made;
              emit("SIGNED_IN");
              resolve({ data: { session: made, user: made.user }, error: null });
            });
          });
        }
        if (signInBackend === "throws") throw new TypeError("Load failed");
        if (signInBackend === "down") return { data: { session: null, user: null }, error: { message: "Failed to fetch", status: 0 } };
        if (signInBackend === "gateway") return { data: { session: null, user: null }, error: { message: "{}", status: 502 } };
        if (signInBackend === "failing") return { data: { session: null, user: null }, error: { message: "Database error querying schema", status: 500 } };
        if (!known) {
          return { data: { session: null, user: null }, error: { message: "Invalid login credentials", status: 400 } };
        }
        session = makeSession(known);
        emit("SIGNED_IN");
        return { data: { session, user: session.user }, error: null };
      },
      // As the real client does: the session stays when the backend cannot be reached.
      async signOut() {
        if (options.signOutBackend === "hangs") return new Promise(() => undefined);
        if (options.signOutBackend === "down") return { error: { message: "Failed to fetch" } };
        session = null;
        emit("SIGNED_OUT");
        return { error: null };
      },
      admin: {
        signOut(token: string) {
          revoked.push(token);
          if (options.signOutBackend === "hangs") return new Promise(() => undefined);
          if (options.signOutBackend === "down") return Promise.reject(new TypeError("Failed to fetch"));
          session = null;
          return Promise.resolve({ data: null, error: null });
        },
      },
    },
    from(table: string) {
      const filters: Array<[string, unknown]> = [];
      let signal: AbortSignal | null = null;
      const query = {
        retry: () => query,
        abortSignal(given: AbortSignal) {
          signal = given;
          return query;
        },
        select: () => query,
        eq(column: string, value: unknown) {
          filters.push([column, value]);
          return query;
        },
        async maybeSingle() {
          const read = `${table}?${filters.map(([c, v]) => `${c}=${String(v)}`).join("&")}`;
          reads.push(read);
          // As the real client: a fetch that fails answers status 0 with the browser's text.
          if (readBackend === "down") return { data: null, error: { message: "TypeError: Failed to fetch" }, status: 0 };
          if (readBackend === "gateway") return { data: null, error: { message: "{}" }, status: 502 };
          if (readBackend === "failing") return { data: null, error: { message: "Internal server error" }, status: 500 };
          if (readBackend === "throws") throw new TypeError("Load failed");
          if (readBackend === "hangs") {
            return new Promise((_resolve, reject) => {
              signal?.addEventListener("abort", () => {
                aborted.push(read);
                reject(new DOMException("aborted", "AbortError"));
              });
            });
          }
          const rows = accounts.map((known) => (table === "user_profiles" ? known.profile : table === "businesses" ? known.business : null));
          const row = rows.find((candidate) => candidate !== null && filters.every(([column, value]) => candidate[column] === value));
          return { data: row ?? null, error: null, status: 200 };
        },
      };
      return query;
    },
  };
  const setReadBackend = (mode: ReadBackend) => {
    readBackend = mode;
  };
  const setSignInBackend = (mode: FakeAuthOptions["signInBackend"]) => {
    signInBackend = mode;
  };
  /** The backend answers the renewal that was pending: with a new session, or refusing it. */
  const finishRenewal = (outcome: "renewed" | "refused") => {
    if (outcome === "renewed") {
      renewed = true;
      session = makeSession();
      emit("TOKEN_REFRESHED");
    } else {
      session = null;
      emit("SIGNED_OUT");
    }
    for (const settle of pendingRenewals.splice(0)) settle();
  };
  /** The backend answers the sign-ins it took: each signs in and stores its session. */
  const answerSignIns = () => {
    for (const answer of pendingSignIns.splice(0)) answer();
  };
  return {
    client: client as unknown as BackendClient,
    reads,
    revoked,
    signInCalls,
    aborted,
    setReadBackend,
    setSignInBackend,
    finishRenewal,
    answerSignIns,
    /** The session the client keeps on the device, if any. */
    stored: () => session,
    /** Drops what the client keeps, as the page's `forgetSession` does. */
    forget: () => void (session = null),
    /** Stores a session as the client keeps it, as the page's `keepSession` does. */
    keep: (kept: unknown) => void (session = kept as ReturnType<typeof makeSession>),
  };
}
