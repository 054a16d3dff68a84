// The owner session: the signed-in user, their profile and the business row read at
// sign-in. The backend client keeps the session itself (local storage, token renewal);
// this follows it through a guard that takes only what the page decided, and has the
// account's rows read (use-account-rows), which a till started while the backend is out of
// reach takes from this device.
import { createContext, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { Session } from "@supabase/supabase-js";
import {
  browserLocalStorage,
  customSupabaseClient,
  forgetStoredSession,
  keepStoredSession,
  type BackendClient,
  type KeyValueStorage,
} from "@/shared/data/backend-client";
import { networkStatus, type NetworkStatus } from "@/shared/network/network-status";
import { forgetAccount } from "./remembered-account";
import { createSessionGuard, type GuardDecision } from "./session-guard";
import { readKeptSession, startSession } from "./session-start";
import type { AuthState } from "./session-types";
import { boundedSignIn, SIGN_IN_TIME_LIMIT_MS } from "./sign-in-answer";
import { allowedModulesFor } from "./staff-modules";
import { useAccountRows, type FirstRead } from "./use-account-rows";

export const OWNER_LEVEL_ROLES: readonly string[] = Object.freeze(["owner", "business_owner", "admin", "super_admin"]);

export const AuthContext = createContext<AuthState | null>(null);

/** How often rows taken from the device are read again while the backend stays away. */
export const ACCOUNT_RECHECK_EVERY_MS = 30_000;

export interface AuthProviderProps {
  children: ReactNode;
  client?: BackendClient;
  /** Drops the session kept on this device. */
  forgetSession?: () => void;
  /** Stores a session on this device as the client keeps it. */
  keepSession?: (session: Session) => void;
  /** How long a sign-in waits for the backend; SIGN_IN_TIME_LIMIT_MS unless given. */
  signInTimeLimitMs?: number;
  /** How long the start-up (session and rows) and each read of the rows wait; the same as a sign-in unless given. */
  readTimeLimitMs?: number;
  /** Where the rows last read are kept; the browser's local storage unless given. */
  deviceStorage?: KeyValueStorage | null;
  /** The session as the client stored it on this device; read from `deviceStorage` unless given. */
  keptSession?: () => Session | null;
  /** The page's connection state: told what the reads found, followed to read again. */
  network?: NetworkStatus;
  recheckEveryMs?: number;
}

/** The session the page holds and how its user's rows are first read. */
interface Held {
  session: Session | null;
  first: FirstRead | null;
}

const NOBODY: Held = { session: null, first: null };

export function AuthProvider({
  children,
  client = customSupabaseClient,
  forgetSession = forgetStoredSession,
  keepSession = keepStoredSession,
  signInTimeLimitMs = SIGN_IN_TIME_LIMIT_MS,
  readTimeLimitMs = SIGN_IN_TIME_LIMIT_MS,
  deviceStorage,
  keptSession,
  network = networkStatus,
  recheckEveryMs = ACCOUNT_RECHECK_EVERY_MS,
}: AuthProviderProps) {
  const [storage] = useState<KeyValueStorage | null>(() => (deviceStorage === undefined ? browserLocalStorage() : deviceStorage));
  const [kept] = useState(() => keptSession ?? (() => readKeptSession(storage)));
  const [held, setHeld] = useState<Held>(NOBODY);
  const [sessionRead, setSessionRead] = useState(false);
  // Asks the backend to end a session, without waiting: nothing here depends on its answer.
  const [revoke] = useState(() => (token: string) => {
    void Promise.resolve()
      .then(() => client.auth.admin.signOut(token, "local"))
      .catch(() => undefined);
  });
  // The session the page holds, as the guard puts it back on the device when the client
  // stored a dropped one over it.
  const heldSession = useRef<Session | null>(null);
  const [guard] = useState(() =>
    createSessionGuard({
      restoreStoredSession: () => (heldSession.current ? keepSession(heldSession.current) : forgetSession()),
      revoke,
    }),
  );
  const { rows, reload, release } = useAccountRows(held.first, { client, storage, network, limitMs: readTimeLimitMs, recheckEveryMs });

  /** The page's own decision: this session (its rows read as `first` says) or none. */
  const holdSession = useCallback(
    (session: Session | null, first: Omit<FirstRead, "userId"> = { away: null, deadline: null }) => {
      guard.hold(session?.user.id ?? null);
      heldSession.current = session;
      setHeld(session ? { session, first: { userId: session.user.id, ...first } } : NOBODY);
      setSessionRead(true);
    },
    [guard],
  );

  const endSession = useCallback(
    (userId: string | null) => {
      guard.hold(null);
      heldSession.current = null;
      release();
      if (userId) forgetAccount(storage, userId);
      setHeld(NOBODY);
    },
    [guard, release, storage],
  );

  const follow = useCallback(
    (decision: GuardDecision) => {
      // A renewal keeps the user and how their rows were read; only the session changes.
      if (decision.kind === "take") {
        heldSession.current = decision.session;
        setHeld((previous) => ({ ...previous, session: decision.session }));
      }
      else if (decision.kind === "signed-out") endSession(decision.userId);
    },
    [endSession],
  );

  useEffect(() => {
    let mounted = true;
    const deadline = Date.now() + readTimeLimitMs;
    const startEnded = guard.begin();
    const onLate = (late: Session) => {
      if (mounted) follow(guard.late(late));
      else guard.late(late);
    };
    void startSession(client, readTimeLimitMs, kept, network, onLate).then(({ session, away, refusedUser }) => {
      const stands = startEnded();
      if (refusedUser) forgetAccount(storage, refusedUser);
      if (!mounted) return;
      if (stands) holdSession(session, { away, deadline });
      else if (session) guard.late(session);
    });
    const { data } = client.auth.onAuthStateChange((event, next) => {
      if (mounted) follow(guard.onEvent(event, next));
    });
    return () => {
      mounted = false;
      startEnded();
      data.subscription.unsubscribe();
    };
  }, [client, readTimeLimitMs, kept, network, storage, guard, follow, holdSession]);

  // Gives up after a time limit, as a sale's save does: a backend that takes the request
  // and never answers must not hold the sign-in screen, nor sign the till in later.
  const signIn = useCallback(
    async (email: string, password: string) => {
      const ended = guard.begin();
      const outcome = await boundedSignIn<Session>(
        () => client.auth.signInWithPassword({ email, password }),
        signInTimeLimitMs,
        (late) => follow(guard.late(late)),
      );
      const stands = ended();
      if (outcome.session) {
        if (stands) holdSession(outcome.session);
        else guard.late(outcome.session);
      }
      return { error: outcome.error };
    },
    [client, signInTimeLimitMs, guard, follow, holdSession],
  );

  // This device forgets the session and the rows kept for it first and at once; the
  // backend is then asked to end the session too, without waiting. A stopped or hanging
  // backend can neither keep the cashier on a screen that waits for it nor bring the
  // session back after a restart or when it answers again. (The client's own sign-out is
  // not used: it keeps the session when the backend does not answer, and when it finally
  // ran it could drop a session signed in meanwhile.)
  const signOut = useCallback(async () => {
    const token = held.session?.access_token ?? null;
    endSession(held.session?.user.id ?? null);
    guard.signOut();
    forgetSession();
    setSessionRead(true);
    if (token) revoke(token);
  }, [endSession, forgetSession, guard, held.session, revoke]);

  const userId = held.session?.user.id ?? null;
  const refreshProfile = useCallback(async () => {
    if (userId) await reload(userId);
  }, [userId, reload]);

  const value = useMemo<AuthState>(() => {
    const profile = rows?.profile ?? null;
    return {
      user: held.session?.user ?? null,
      session: held.session,
      userProfile: profile && OWNER_LEVEL_ROLES.includes(profile.role ?? "") ? profile : null,
      business: rows?.business ?? null,
      allowedModules: allowedModulesFor(profile?.role),
      loading: !sessionRead || (userId !== null && rows === null),
      profileError: rows?.error ?? null,
      signIn,
      signOut,
      refreshProfile,
    };
  }, [held.session, sessionRead, userId, rows, signIn, signOut, refreshProfile]);

  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}
