// The owner session: the signed-in user, their profile and the business row read at
// sign-in. The backend client keeps the session itself (local storage, token refresh);
// this only follows it and reads the two rows the screens need.
import { createContext, useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import type { Session, User } from "@supabase/supabase-js";
import { customSupabaseClient, forgetStoredSession, type BackendClient } from "@/shared/data/backend-client";
import { boundedSignIn, SIGN_IN_TIME_LIMIT_MS } from "./sign-in-answer";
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

interface LoadedRows {
  profile: UserProfile | null;
  business: BusinessRow | null;
  error: string | null;
}

async function loadRows(client: BackendClient, userId: string): Promise<LoadedRows> {
  const profileAnswer = await client.from("user_profiles").select(PROFILE_COLUMNS).eq("id", userId).maybeSingle();
  if (profileAnswer.error) return { profile: null, business: null, error: profileAnswer.error.message };
  const profile = (profileAnswer.data ?? null) as UserProfile | null;
  if (!profile) return { profile: null, business: null, error: "This account has no profile." };
  if (!profile.business_id) return { profile, business: null, error: "This account is not linked to a business." };
  const businessAnswer = await client.from("businesses").select(BUSINESS_COLUMNS).eq("id", profile.business_id).maybeSingle();
  if (businessAnswer.error) return { profile, business: null, error: businessAnswer.error.message };
  const business = (businessAnswer.data ?? null) as BusinessRow | null;
  return { profile, business, error: business ? null : "The business of this account could not be found." };
}

export interface AuthProviderProps {
  children: ReactNode;
  client?: BackendClient;
  /** Drops the session kept on this device. */
  forgetSession?: () => void;
  /** How long a sign-in waits for the backend; SIGN_IN_TIME_LIMIT_MS unless given. */
  signInTimeLimitMs?: number;
}

export function AuthProvider({
  children,
  client = customSupabaseClient,
  forgetSession = forgetStoredSession,
  signInTimeLimitMs = SIGN_IN_TIME_LIMIT_MS,
}: AuthProviderProps) {
  const [session, setSession] = useState<Session | null>(null);
  const [sessionRead, setSessionRead] = useState(false);
  const [rows, setRows] = useState<LoadedRows & { userId: string | null }>({
    userId: null,
    profile: null,
    business: null,
    error: null,
  });

  useEffect(() => {
    let mounted = true;
    void client.auth.getSession().then(({ data }) => {
      if (!mounted) return;
      setSession(data.session);
      setSessionRead(true);
    });
    const { data } = client.auth.onAuthStateChange((_event, next) => {
      if (!mounted) return;
      setSession(next);
      setSessionRead(true);
    });
    return () => {
      mounted = false;
      data.subscription.unsubscribe();
    };
  }, [client]);

  const userId = session?.user.id ?? null;

  const reload = useCallback(
    async (id: string, isCurrent: () => boolean) => {
      const loaded = await loadRows(client, id).catch(
        (failure: unknown): LoadedRows => ({
          profile: null,
          business: null,
          error: failure instanceof Error ? failure.message : "Could not load your profile.",
        }),
      );
      if (isCurrent()) setRows({ userId: id, ...loaded });
    },
    [client],
  );

  useEffect(() => {
    if (!userId) return;
    let current = true;
    void reload(userId, () => current);
    return () => {
      current = false;
    };
  }, [userId, reload]);

  // Gives up after a time limit, as a sale's save does: a backend that takes the request
  // and never answers must not hold the sign-in screen.
  const signIn = useCallback(
    (email: string, password: string) => boundedSignIn(() => client.auth.signInWithPassword({ email, password }), signInTimeLimitMs),
    [client, signInTimeLimitMs],
  );

  // This device forgets the session first and at once; the backend is then asked to end it
  // too, without waiting. A stopped or hanging backend can neither keep the cashier on a
  // screen that waits for it nor bring the session back after a restart. (The client's
  // own sign-out is not used: it keeps the session when the backend does not answer, and
  // when it finally ran it could drop a session signed in meanwhile.)
  const signOut = useCallback(async () => {
    const token = session?.access_token ?? null;
    forgetSession();
    setSession(null);
    setRows({ userId: null, profile: null, business: null, error: null });
    if (token) {
      void Promise.resolve()
        .then(() => client.auth.admin.signOut(token, "local"))
        .catch(() => undefined);
    }
  }, [client, forgetSession, session]);

  const refreshProfile = useCallback(async () => {
    if (userId) await reload(userId, () => true);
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
