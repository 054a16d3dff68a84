// The shapes the owner session hands the screens: the account's two rows and the session state.
import type { Session, User } from "@supabase/supabase-js";
import type { StaffModule } from "./staff-modules";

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
