// The signed-in user's profile and business as last read from the backend, kept on this
// device for each user. A till started while the backend is out of reach opens the staff
// screens with them, so the register (whose own state is kept on the device too) can sell.
// What is read back is checked: an entry of another user, of another shape or that cannot
// be parsed counts as nothing remembered.
import type { KeyValueStorage } from "@/shared/data/backend-client";
import { readStoredJson } from "@/shared/data/stored-json";
import type { BusinessRow, UserProfile } from "./session-types";

export const ACCOUNT_ROWS_KEY_PREFIX = "korvane_account_rows::";

export interface RememberedAccount {
  profile: UserProfile;
  business: BusinessRow;
}

export function accountRowsKey(userId: string): string {
  return ACCOUNT_ROWS_KEY_PREFIX + userId;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const isText = (value: unknown): value is string => typeof value === "string" && value !== "";
const isTextOrNull = (value: unknown): value is string | null => value === null || typeof value === "string";

/** The named fields when each is a text or null, else null. */
function textsOrNull<K extends string>(record: Record<string, unknown>, fields: readonly K[]): Record<K, string | null> | null {
  const picked = {} as Record<K, string | null>;
  for (const field of fields) {
    const value = record[field] ?? null;
    if (!isTextOrNull(value)) return null;
    picked[field] = value;
  }
  return picked;
}

function profileOf(value: unknown, userId: string): UserProfile | null {
  if (!isRecord(value) || value.id !== userId || !isText(value.business_id)) return null;
  const isActive = value.is_active ?? null;
  if (isActive !== null && typeof isActive !== "boolean") return null;
  const texts = textsOrNull(value, ["full_name", "role", "email", "phone"]);
  return texts && { id: userId, business_id: value.business_id, ...texts, is_active: isActive };
}

function businessOf(value: unknown, businessId: string): BusinessRow | null {
  if (!isRecord(value) || value.id !== businessId) return null;
  const texts = textsOrNull(value, ["name", "currency", "address", "phone", "email", "tax_id", "timezone"]);
  return texts && { id: businessId, ...texts };
}

/** The rows remembered for `userId`, or null when there are none or the entry is not theirs. */
export function readRememberedAccount(storage: KeyValueStorage | null, userId: string): RememberedAccount | null {
  const stored = readStoredJson(storage, accountRowsKey(userId));
  if (!isRecord(stored)) return null;
  const profile = profileOf(stored.profile, userId);
  const business = profile && businessOf(stored.business, profile.business_id as string);
  return profile && business ? { profile, business } : null;
}

/** Remembers the rows just read for `userId`; a device that cannot store simply does not. */
export function rememberAccount(storage: KeyValueStorage | null, userId: string, account: RememberedAccount): void {
  try {
    storage?.setItem(accountRowsKey(userId), JSON.stringify(account));
  } catch {
    // A full or shut storage: the next start needs the backend.
  }
}

export function forgetAccount(storage: KeyValueStorage | null, userId: string): void {
  try {
    storage?.removeItem(accountRowsKey(userId));
  } catch {
    // Nothing could be stored there either.
  }
}
