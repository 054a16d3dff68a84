// What the sign-in screen says when a sign-in does not go through. The backend's own
// refusals (a wrong password, an account not confirmed) keep their words; a backend that
// cannot be reached, fails or does not answer in time is said so in words, never with the
// browser's bare error text ("Failed to fetch", "Load failed", "TypeError: …").

/** How long a sign-in waits for the backend's answer: as long as a sale's save does. */
export const SIGN_IN_TIME_LIMIT_MS = 8_000;

export const SIGN_IN_NO_ANSWER = "The Korvane servers did not answer. Check the connection and try again.";
export const SIGN_IN_UNREACHABLE = "The Korvane servers could not be reached. Check the connection and try again.";
export const SIGN_IN_SERVER_FAILED = "The Korvane servers could not sign you in just now. Try again in a moment.";

/** The error of the backend client's sign-in, as far as it is read here. */
export interface SignInFailure {
  message?: string;
  /** The HTTP status of the answer; 0 when no answer came (the request itself failed). */
  status?: number;
}

/** The text for a sign-in the backend client answered with `failure`. */
export function signInErrorText(failure: SignInFailure): string {
  const status = failure.status;
  if (status === 0) return SIGN_IN_UNREACHABLE;
  // An answer that is not the backend's own refusal: a gateway, a crash, a page of HTML.
  if (status === undefined || status >= 500) return SIGN_IN_SERVER_FAILED;
  return failure.message?.trim() ? failure.message : SIGN_IN_SERVER_FAILED;
}

/** What came of a request given a time limit. */
export type TimedAnswer<T> =
  | { kind: "answered"; value: T }
  /** The limit passed first. */
  | { kind: "no-answer" }
  /** The attempt threw or its promise failed: the request never got an answer. */
  | { kind: "failed" };

/**
 * Waits for `attempt` at most `limitMs`. The request is not cancelled here (the caller
 * may end it when the answer is "no-answer"); an answer after the limit is ignored.
 */
export function answerWithin<T>(attempt: () => PromiseLike<T>, limitMs: number): Promise<TimedAnswer<T>> {
  return new Promise((resolve) => {
    let settled = false;
    const settle = (answer: TimedAnswer<T>) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      resolve(answer);
    };
    const timer = setTimeout(() => settle({ kind: "no-answer" }), limitMs);
    try {
      Promise.resolve(attempt()).then(
        (value) => settle({ kind: "answered", value }),
        () => settle({ kind: "failed" }),
      );
    } catch {
      settle({ kind: "failed" });
    }
  });
}

/** What a sign-in came to: the error text, or null and the session it signed in with. */
export interface SignInOutcome<S> {
  error: string | null;
  session: S | null;
}

/** The backend client's answer to a sign-in, as far as it is read here. */
export interface SignInAnswer<S> {
  data?: { session?: S | null } | null;
  error: SignInFailure | null;
}

/**
 * The sign-in's outcome within `limitMs`. The request is not cancelled (the client offers
 * no way to): a session its answer brings after the limit is handed to `onLate`, never taken
 * as a sign-in, since the screen has already said that it did not go through.
 */
export async function boundedSignIn<S>(
  attempt: () => PromiseLike<SignInAnswer<S>>,
  limitMs: number = SIGN_IN_TIME_LIMIT_MS,
  onLate: (session: S) => void = () => undefined,
): Promise<SignInOutcome<S>> {
  let pending: PromiseLike<SignInAnswer<S>>;
  try {
    pending = attempt();
  } catch {
    return { error: SIGN_IN_UNREACHABLE, session: null };
  }
  const answer = await answerWithin(() => pending, limitMs);
  if (answer.kind === "no-answer") {
    Promise.resolve(pending).then(
      (late) => {
        if (late.data?.session) onLate(late.data.session);
      },
      () => undefined,
    );
    return { error: SIGN_IN_NO_ANSWER, session: null };
  }
  // A failure the client throws rather than answers is a request that never got out.
  if (answer.kind === "failed") return { error: SIGN_IN_UNREACHABLE, session: null };
  const { data, error } = answer.value;
  if (error) return { error: signInErrorText(error), session: null };
  const session = data?.session ?? null;
  // An answer without a session signs nobody in, whatever it says.
  return session ? { error: null, session } : { error: SIGN_IN_SERVER_FAILED, session: null };
}
