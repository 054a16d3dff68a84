// The owner session: the signed-in user, their profile and the business row read at
// sign-in. The backend client keeps the session itself (local storage, token refresh);
// this only follows it and reads the two rows the screens need. Those reads have a time
// limit; the rows last read are kept on this device, so a till started while the backend
// is out of reach still opens its screens and sells, and reads them again once it answers.
import { createContext, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { Session, User } from "@supabase/supabase-js";
import {
  BACKEND_URL,
  browserLocalStorage,
  customSupabaseClient,
  forgetStoredSession,
  sessionStorageKey,
  type BackendClient,
  type KeyValueStorage,
} from "@/shared/data/backend-client";
import { networkStatus, type NetworkStatus } from "@/shared/network/network-status";
import { forgetAccount, readRememberedAccount, rememberAccount } from "./remembered-account";
import {
  answerWithin,
  boundedSignIn,
  SIGN_IN_NO_ANSWER,
  SIGN_IN_SERVER_FAILED,
  SIGN_IN_TIME_LIMIT_MS,
  SIGN_IN_UNREACHABLE,
} from "./sign-in-answer";
import { allowedModulesFor, type StaffModule } from "./staff-modules";

export interface UserProfile {
  id: string;
  business_id: string | null;
  full_name: string | null;
  role: string | null;
  email: string | null;
  phone: string | null;
  is_active: boolean | null;
}

export interface BusinessRow {
  id: string;
  name: string | null;
  currency: string | null;
  address: string | null;
  phone: string | null;
  email: string | null;
  tax_id: string | null;
  timezone: string | null;
}

export interface AuthState {
  user: User | null;
  session: Session | null;
  /** The signed-in user's profile while the role is owner-level, else null. */
  userProfile: UserProfile | null;
  business: BusinessRow | null;
  /** The modules this account may open; null means every module. */
  allowedModules: readonly StaffModule[] | null;
  /** True until the stored session and its rows have been read. */
  loading: boolean;
  /** Why the profile or business could not be read, else null. */
  profileError: string | null;
  signIn(email: string, password: string): Promise<{ error: string | null }>;
  signOut(): Promise<void>;
  refreshProfile(): Promise<void>;
}

export const OWNER_LEVEL_ROLES: readonly string[] = Object.freeze(["owner", "business_owner", "admin", "super_admin"]);

const PROFILE_COLUMNS = "id, business_id, full_name, role, email, phone, is_active";
const BUSINESS_COLUMNS = "id, name, currency, address, phone, email, tax_id, timezone";

export const AuthContext = createContext<AuthState | null>(null);

/** How often rows taken from the device are read again while the backend stays away. */
export const ACCOUNT_RECHECK_EVERY_MS = 30_000;

/** What one read of the account's rows came to. */
type RowsRead =
  | { kind: "rows"; profile: UserProfile; business: BusinessRow }
  /** The backend answered, and what it answered leaves the staff screens shut. */
  | { kind: "refused"; profile: UserProfile | null; error: string }
  /** No answer in time, no connection, or a server failing: the backend is away. */
  | { kind: "unreachable"; error: string };

interface TableAnswer {
  data: unknown;
  error: { message?: string } | null;
  status?: number;
}

/** The failure of a table read: its status tells a backend away from its refusal. */
function readFailure(answer: TableAnswer, fallback: string): RowsRead {
  const status = answer.status;
  if (status === 0) return { kind: "unreachable", error: SIGN_IN_UNREACHABLE };
  if (status === undefined || status >= 500) return { kind: "unreachable", error: SIGN_IN_SERVER_FAILED };
  const message = answer.error?.message?.trim();
  return { kind: "refused", profile: null, error: message ? message : fallback };
}

async function queryRows(client: BackendClient, userId: string, signal: AbortSignal): Promise<RowsRead> {
  const profileAnswer: TableAnswer = await client
    .from("user_profiles")
    .select(PROFILE_COLUMNS)
    .eq("id", userId)
    .abortSignal(signal)
    .retry(false)
    .maybeSingle();
  if (profileAnswer.error) return readFailure(profileAnswer, "Could not read your profile.");
  const profile = (profileAnswer.data ?? null) as UserProfile | null;
  if (!profile) return { kind: "refused", profile: null, error: "This account has no profile." };
  if (!profile.business_id) return { kind: "refused", profile, error: "This account is not linked to a business." };
  const businessAnswer: TableAnswer = await client
    .from("businesses")
    .select(BUSINESS_COLUMNS)
    .eq("id", profile.business_id)
    .abortSignal(signal)
    .retry(false)
    .maybeSingle();
  if (businessAnswer.error) {
    const failure = readFailure(businessAnswer, "Could not read your business.");
    return failure.kind === "refused" ? { ...failure, profile } : failure;
  }
  const business = (businessAnswer.data ?? null) as BusinessRow | null;
  if (!business) return { kind: "refused", profile, error: "The business of this account could not be found." };
  return { kind: "rows", profile, business };
}

/**
 * Both rows within `limitMs`; a read given up on is ended, so it holds no connection.
 * The client's own retries are off: they would spend the limit on a backend that refuses
 * connections, and reading again is done here (in the background, on the kept rows).
 */
async function readAccountRows(client: BackendClient, userId: string, limitMs: number): Promise<RowsRead> {
  const controller = new AbortController();
  const answer = await answerWithin(() => queryRows(client, userId, controller.signal), limitMs);
  if (answer.kind === "answered") return answer.value;
  controller.abort();
  return { kind: "unreachable", error: answer.kind === "no-answer" ? SIGN_IN_NO_ANSWER : SIGN_IN_UNREACHABLE };
}

interface HeldRows {
  userId: string | null;
  profile: UserProfile | null;
  business: BusinessRow | null;
  error: string | null;
  /**
   * True while the last read did not reach the backend and the rows shown are older ones:
   * those kept on this device, or an earlier read's. They are read again in the background.
   */
  unconfirmed: boolean;
}

const NO_ROWS: HeldRows = { userId: null, profile: null, business: null, error: null, unconfirmed: false };

/** `next` unless it holds the same as `previous`, so the screens see no change. */
function same<T>(previous: T | null, next: T | null): T | null {
  return previous !== null && next !== null && JSON.stringify(previous) === JSON.stringify(next) ? previous : next;
}

/**
 * The session the backend client keeps on this device, as it stored it, or null. Read
 * only when the client cannot hand it over because renewing its access needs the backend.
 */
export function readKeptSession(storage: KeyValueStorage | null, key: string = sessionStorageKey(BACKEND_URL)): Session | null {
  try {
    const stored: unknown = JSON.parse(storage?.getItem(key) ?? "null");
    if (typeof stored !== "object" || stored === null) return null;
    const { access_token, refresh_token, user } = stored as Record<string, unknown>;
    const id = typeof user === "object" && user !== null ? (user as Record<string, unknown>).id : null;
    return typeof access_token === "string" && typeof refresh_token === "string" && typeof id === "string" && id !== ""
      ? (stored as Session)
      : null;
  } catch {
    return null;
  }
}

type SessionStart = { session: Session | null; away: string | null };

/**
 * The stored session within `limitMs`. The client hands it over at once unless its access
 * has expired and must be renewed first, which needs the backend: when the backend cannot
 * be asked, the session kept on the device is taken as it is (`away` says why) and the
 * client renews it once the backend answers. A refusal of the renewal means no session.
 */
async function startSession(client: BackendClient, limitMs: number, kept: () => Session | null): Promise<SessionStart> {
  const answer = await answerWithin(() => client.auth.getSession(), limitMs);
  if (answer.kind === "answered") {
    const { data, error } = answer.value;
    if (data.session || !error) return { session: data.session, away: null };
    const status = (error as { status?: number }).status;
    if (status !== undefined && status > 0 && status < 500) return { session: null, away: null };
  }
  const away = answer.kind === "no-answer" ? SIGN_IN_NO_ANSWER : SIGN_IN_UNREACHABLE;
  const session = kept();
  return { session, away: session ? away : null };
}

export interface AuthProviderProps {
  children: ReactNode;
  client?: BackendClient;
  /** Drops the session kept on this device. */
  forgetSession?: () => void;
  /** How long a sign-in waits for the backend; SIGN_IN_TIME_LIMIT_MS unless given. */
  signInTimeLimitMs?: number;
  /** How long the reads of the profile and business wait; the same as a sign-in unless given. */
  readTimeLimitMs?: number;
  /** Where the rows last read are kept; the browser's local storage unless given. */
  deviceStorage?: KeyValueStorage | null;
  /** The session as the client stored it on this device; read from `deviceStorage` unless given. */
  keptSession?: () => Session | null;
  /** The page's connection state: set from what the reads found, followed to read again. */
  network?: NetworkStatus;
  recheckEveryMs?: number;
}

export function AuthProvider({
  children,
  client = customSupabaseClient,
  forgetSession = forgetStoredSession,
  signInTimeLimitMs = SIGN_IN_TIME_LIMIT_MS,
  readTimeLimitMs = SIGN_IN_TIME_LIMIT_MS,
  deviceStorage,
  keptSession,
  network = networkStatus,
  recheckEveryMs = ACCOUNT_RECHECK_EVERY_MS,
}: AuthProviderProps) {
  const [storage] = useState<KeyValueStorage | null>(() => (deviceStorage === undefined ? browserLocalStorage() : deviceStorage));
  const [kept] = useState(() => keptSession ?? (() => readKeptSession(storage)));
  const [session, setSession] = useState<Session | null>(null);
  const [sessionRead, setSessionRead] = useState(false);
  const [rows, setRows] = useState<HeldRows>(NO_ROWS);

  // Set when the session had to be taken from the device because the backend was away:
  // its rows are then not asked for first, the kept ones are used and read again later.
  const awayAtStart = useRef<string | null>(null);

  useEffect(() => {
    let mounted = true;
    void startSession(client, readTimeLimitMs, kept).then(({ session: started, away }) => {
      if (!mounted) return;
      awayAtStart.current = away;
      setSession(started);
      setSessionRead(true);
    });
    const { data } = client.auth.onAuthStateChange((event, next) => {
      // The start is read above, with its time limit; the client's own first event says
      // "no session" when renewing it failed, which is no sign-out.
      if (!mounted || event === "INITIAL_SESSION") return;
      setSession(next);
      setSessionRead(true);
    });
    return () => {
      mounted = false;
      data.subscription.unsubscribe();
    };
  }, [client, readTimeLimitMs, kept]);

  const userId = session?.user.id ?? null;
  // The user whose rows may be taken in and kept; null from the moment of a sign-out, so a
  // read still under way then neither shows nor remembers anything.
  const currentUser = useRef<string | null>(null);
  currentUser.current = userId;
  const inFlight = useRef<{ userId: string; read: Promise<void> } | null>(null);

  const take = useCallback(
    (id: string, read: RowsRead) => {
      if (currentUser.current !== id) return;
      if (read.kind === "unreachable") {
        network.set("offline");
        const remembered = readRememberedAccount(storage, id);
        setRows((previous) => {
          // Rows already shown stay (nothing changes for the screens), to be read again.
          if (previous.userId === id && previous.business) return previous.unconfirmed ? previous : { ...previous, unconfirmed: true };
          return remembered
            ? { userId: id, ...remembered, error: null, unconfirmed: true }
            : { userId: id, profile: null, business: null, error: read.error, unconfirmed: false };
        });
        return;
      }
      network.set("online");
      if (read.kind === "rows") {
        rememberAccount(storage, id, { profile: read.profile, business: read.business });
        setRows((previous) => {
          const mine = previous.userId === id;
          return {
            userId: id,
            profile: same(mine ? previous.profile : null, read.profile),
            business: same(mine ? previous.business : null, read.business),
            error: null,
            unconfirmed: false,
          };
        });
      } else {
        // The backend answered otherwise than before: what the device kept no longer holds.
        forgetAccount(storage, id);
        setRows({ userId: id, profile: read.profile, business: null, error: read.error, unconfirmed: false });
      }
    },
    [network, storage],
  );

  /** Reads the rows of `id` once; a read asked for while one is under way joins it. */
  const reload = useCallback(
    (id: string): Promise<void> => {
      const running = inFlight.current;
      if (running && running.userId === id) return running.read;
      const read = readAccountRows(client, id, readTimeLimitMs)
        .then((answer) => take(id, answer))
        .finally(() => {
          if (inFlight.current?.read === read) inFlight.current = null;
        });
      inFlight.current = { userId: id, read };
      return read;
    },
    [client, readTimeLimitMs, take],
  );

  useEffect(() => {
    if (!userId) return;
    const away = awayAtStart.current;
    awayAtStart.current = null;
    if (away) take(userId, { kind: "unreachable", error: away });
    else void reload(userId);
  }, [userId, reload, take]);

  // While the screens run on rows the backend has not confirmed, they are read again as
  // soon as the backend is found answering (the kept-sales sender checks it) and every so often.
  const unconfirmed = userId !== null && rows.userId === userId && rows.unconfirmed;
  useEffect(() => {
    if (!unconfirmed || !userId) return;
    const unsubscribe = network.subscribe((state) => {
      if (state === "online") void reload(userId);
    });
    const timer = setInterval(() => void reload(userId), recheckEveryMs);
    return () => {
      unsubscribe();
      clearInterval(timer);
    };
  }, [unconfirmed, userId, network, recheckEveryMs, reload]);

  // Gives up after a time limit, as a sale's save does: a backend that takes the request
  // and never answers must not hold the sign-in screen.
  const signIn = useCallback(
    (email: string, password: string) => boundedSignIn(() => client.auth.signInWithPassword({ email, password }), signInTimeLimitMs),
    [client, signInTimeLimitMs],
  );

  // This device forgets the session and the rows kept for it first and at once; the
  // backend is then asked to end the session too, without waiting. A stopped or hanging
  // backend can neither keep the cashier on a screen that waits for it nor bring the
  // session back after a restart. (The client's own sign-out is not used: it keeps the
  // session when the backend does not answer, and when it finally ran it could drop a
  // session signed in meanwhile.)
  const signOut = useCallback(async () => {
    const token = session?.access_token ?? null;
    const id = session?.user.id ?? null;
    currentUser.current = null;
    forgetSession();
    if (id) forgetAccount(storage, id);
    setSession(null);
    setRows(NO_ROWS);
    if (token) {
      void Promise.resolve()
        .then(() => client.auth.admin.signOut(token, "local"))
        .catch(() => undefined);
    }
  }, [client, forgetSession, session, storage]);

  const refreshProfile = useCallback(async () => {
    if (userId) await reload(userId);
  }, [userId, reload]);

  const value = useMemo<AuthState>(() => {
    const rowsCurrent = userId !== null && rows.userId === userId;
    const profile = rowsCurrent ? rows.profile : null;
    return {
      user: session?.user ?? null,
      session,
      userProfile: profile && OWNER_LEVEL_ROLES.includes(profile.role ?? "") ? profile : null,
      business: rowsCurrent ? rows.business : null,
      allowedModules: allowedModulesFor(profile?.role),
      loading: !sessionRead || (userId !== null && !rowsCurrent),
      profileError: rowsCurrent ? rows.error : null,
      signIn,
      signOut,
      refreshProfile,
    };
  }, [session, sessionRead, userId, rows, signIn, signOut, refreshProfile]);

  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}
