// Which of the backend client's auth events the page takes. The client may bring a session
// back on its own (a renewal that was pending when the cashier signed out, or the answer
// to a sign-in the screen gave up on): the page takes a session only for the user it
// holds, or from a sign-in or start-up it is still waiting for. Any other session is
// dropped from the device (which then keeps the held user's session again, as the client
// stored the dropped one over it) and the backend is asked to end it.
import type { Session } from "@supabase/supabase-js";

export type GuardDecision =
  /** A new session of the user the page holds (a renewal): take it. */
  | { kind: "take"; session: Session }
  /** The client ended the held user's session (its renewal was refused). */
  | { kind: "signed-out"; userId: string }
  | { kind: "none" };

export interface SessionGuardDeps {
  /**
   * Puts back on this device the session the page holds, or none when it holds nobody:
   * the client stores every session it gets over the one it kept.
   */
  restoreStoredSession(): void;
  /** Asks the backend to end a session, without waiting. */
  revoke(accessToken: string): void;
}

export interface SessionGuard {
  /** The user the page holds, or null. */
  held(): string | null;
  /** What the page decided: the user it now holds, or none after a sign-out. */
  hold(userId: string | null): void;
  /**
   * A decision the page waits for (start-up, a sign-in). Answers the call that ends the
   * wait, which answers false when a sign-out came meanwhile: the decision no longer stands.
   */
  begin(): () => boolean;
  /** A sign-out: nobody is held, and no decision under way may take a session any more. */
  signOut(): void;
  /** A session that came outside the page's decisions: taken when it is the held user's, else dropped. */
  late(session: Session): GuardDecision;
  /** The decision on one auth event of the client. */
  onEvent(event: string, session: Session | null): GuardDecision;
}

const NONE: GuardDecision = Object.freeze({ kind: "none" });

export function createSessionGuard(deps: SessionGuardDeps): SessionGuard {
  let held: string | null = null;
  let waiting = 0;
  // Counts the sign-outs: a decision begun before the last one no longer stands.
  let signOuts = 0;
  const dropped = new Set<string>();

  const drop = (session: Session) => {
    deps.restoreStoredSession();
    if (dropped.has(session.access_token)) return;
    dropped.add(session.access_token);
    deps.revoke(session.access_token);
  };

  const late = (session: Session): GuardDecision => {
    if (held !== null && session.user.id === held) return { kind: "take", session };
    drop(session);
    return NONE;
  };

  return {
    held: () => held,
    hold(userId) {
      held = userId;
    },
    begin() {
      waiting++;
      const begunAfter = signOuts;
      let open = true;
      return () => {
        if (open) {
          open = false;
          waiting--;
        }
        return begunAfter === signOuts;
      };
    },
    signOut() {
      held = null;
      signOuts++;
    },
    late,
    onEvent(event, session) {
      // The start is read with its own time limit; the client's first event says "no
      // session" when renewing it failed, which is no sign-out.
      if (event === "INITIAL_SESSION") return NONE;
      if (!session) return event === "SIGNED_OUT" && held !== null ? { kind: "signed-out", userId: held } : NONE;
      if (held !== null && session.user.id === held) return { kind: "take", session };
      // A start-up or sign-in under way settles this with its own answer.
      if (waiting > 0) return NONE;
      return late(session);
    },
  };
}
