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

/**
 * The sign-in's error text, or null when it went through, within `limitMs`. The request is
 * not cancelled (the client offers no way to): should its answer come after the limit and
 * sign in, the screen moves on as after any sign-in.
 */
export async function boundedSignIn(
  attempt: () => PromiseLike<{ error: SignInFailure | null }>,
  limitMs: number = SIGN_IN_TIME_LIMIT_MS,
): Promise<{ error: string | null }> {
  const answer = await answerWithin(attempt, limitMs);
  if (answer.kind === "no-answer") return { error: SIGN_IN_NO_ANSWER };
  // A failure the client throws rather than answers is a request that never got out.
  if (answer.kind === "failed") return { error: SIGN_IN_UNREACHABLE };
  const { error } = answer.value;
  return { error: error ? signInErrorText(error) : null };
}
