// Reading the signed-in account's profile and business, and telling what a failed read
// means: a backend away (no connection, no answer in time, a server failing) or a backend
// that answered and leaves the staff screens shut.
import type { BackendClient } from "@/shared/data/backend-client";
import type { BusinessRow, UserProfile } from "./session-types";
import { answerWithin, SIGN_IN_NO_ANSWER, SIGN_IN_SERVER_FAILED, SIGN_IN_UNREACHABLE } from "./sign-in-answer";

const PROFILE_COLUMNS = "id, business_id, full_name, role, email, phone, is_active";
const BUSINESS_COLUMNS = "id, name, currency, address, phone, email, tax_id, timezone";

/** What one read of the account's rows came to. */
export type RowsRead =
  | { kind: "rows"; profile: UserProfile; business: BusinessRow }
  /** The backend answered, and what it answered leaves the staff screens shut. */
  | { kind: "refused"; profile: UserProfile | null; error: string }
  /** No answer in time, no connection, or a server failing: the backend is away. */
  | { kind: "unreachable"; error: string };

export interface TableAnswer {
  data: unknown;
  error: { message?: string } | null;
  status?: number;
}

/** The failure of a table read: its status tells a backend away from its refusal. */
export function readFailure(answer: TableAnswer, fallback: string): RowsRead {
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
 * connections, and reading again is the caller's (in the background, on the kept rows).
 */
export async function readAccountRows(client: BackendClient, userId: string, limitMs: number): Promise<RowsRead> {
  const controller = new AbortController();
  const answer = await answerWithin(() => queryRows(client, userId, controller.signal), limitMs);
  if (answer.kind === "answered") return answer.value;
  controller.abort();
  return { kind: "unreachable", error: answer.kind === "no-answer" ? SIGN_IN_NO_ANSWER : SIGN_IN_UNREACHABLE };
}
