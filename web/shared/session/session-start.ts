// Taking up the session this device keeps, within the start-up's time limit.
import type { Session } from "@supabase/supabase-js";
import { BACKEND_URL, sessionStorageKey, type BackendClient, type KeyValueStorage } from "@/shared/data/backend-client";
import type { NetworkStatus } from "@/shared/network/network-status";
import { readStoredJson } from "@/shared/data/stored-json";
import { answerWithin, SIGN_IN_NO_ANSWER, SIGN_IN_UNREACHABLE, type TimedAnswer } from "./sign-in-answer";

/**
 * The session the backend client keeps on this device, as it stored it, or null. Read
 * only when the client cannot hand it over because renewing its access needs the backend.
 */
export function readKeptSession(storage: KeyValueStorage | null, key: string = sessionStorageKey(BACKEND_URL)): Session | null {
  const stored = readStoredJson(storage, key);
  if (typeof stored !== "object" || stored === null) return null;
  const { access_token, refresh_token, user } = stored as Record<string, unknown>;
  const id = typeof user === "object" && user !== null ? (user as Record<string, unknown>).id : null;
  return typeof access_token === "string" && typeof refresh_token === "string" && typeof id === "string" && id !== ""
    ? (stored as Session)
    : null;
}

export interface SessionStart {
  session: Session | null;
  /** Why the backend could not be asked, when the session was taken as the device keeps it. */
  away: string | null;
  /** The user whose kept session the backend refused to renew. */
  refusedUser: string | null;
}

type GetSession = Awaited<ReturnType<BackendClient["auth"]["getSession"]>>;

/** Settles with "no-answer" when `network` finds the backend out of reach, or never. */
function untilOffline(network: NetworkStatus | undefined, signal: AbortSignal): Promise<TimedAnswer<GetSession>> {
  return new Promise((resolve) => {
    if (!network) return;
    const unsubscribe = network.subscribe((state) => {
      if (state === "offline") resolve({ kind: "no-answer" });
    });
    signal.addEventListener("abort", unsubscribe);
  });
}

/**
 * The stored session within `limitMs`. The client hands it over at once unless its access
 * has expired and must be renewed first, which needs the backend: when the backend cannot
 * be asked (no answer in time, or the network status finds it away meanwhile), the session
 * kept on the device is taken as it is (`away` says why) and the client renews it once the
 * backend answers; a late answer goes to `onLate`. A refusal of the renewal means no session.
 */
export async function startSession(
  client: BackendClient,
  limitMs: number,
  kept: () => Session | null,
  network?: NetworkStatus,
  onLate: (session: Session) => void = () => undefined,
): Promise<SessionStart> {
  // Read first: a refused renewal makes the client drop what it kept.
  const keptUser = kept()?.user.id ?? null;
  const pending = client.auth.getSession();
  const done = new AbortController();
  const answer = await Promise.race([answerWithin(() => pending, limitMs), untilOffline(network, done.signal)]);
  done.abort();
  if (answer.kind === "answered") {
    const { data, error } = answer.value;
    if (data.session || !error) return { session: data.session, away: null, refusedUser: null };
    const status = (error as { status?: number }).status;
    if (status !== undefined && status > 0 && status < 500) {
      return { session: null, away: null, refusedUser: keptUser };
    }
  } else {
    Promise.resolve(pending).then(
      ({ data }) => {
        if (data.session) onLate(data.session);
      },
      () => undefined,
    );
  }
  const away = answer.kind === "no-answer" ? SIGN_IN_NO_ANSWER : SIGN_IN_UNREACHABLE;
  const session = kept();
  return { session, away: session ? away : null, refusedUser: null };
}
