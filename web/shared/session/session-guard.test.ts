import type { Session } from "@supabase/supabase-js";
import { describe, expect, it, vi } from "vitest";
import { createSessionGuard } from "./session-guard";

const sessionOf = (userId: string, token = `token-of-${userId}`) => ({ access_token: token, user: { id: userId } }) as unknown as Session;

function guardHolding(userId: string | null, waiting = false) {
  const deps = { restoreStoredSession: vi.fn(), revoke: vi.fn() };
  const guard = createSessionGuard(deps);
  guard.hold(userId);
  if (waiting) guard.begin();
  return { guard, ...deps };
}

describe("the guard on the client's auth events", () => {
  it.each<[string, string | null, boolean, string, string | null, string]>([
    ["a renewal of the held user's session", "u1", false, "TOKEN_REFRESHED", "u1", "take"],
    ["a renewal after a sign-out", null, false, "TOKEN_REFRESHED", "u1", "dropped"],
    ["another user's session", "u1", false, "SIGNED_IN", "u2", "dropped"],
    ["a sign-in while the page waits for one", null, true, "SIGNED_IN", "u1", "none"],
    ["the client's first event", null, false, "INITIAL_SESSION", "u1", "none"],
    ["the end of the held user's session", "u1", false, "SIGNED_OUT", null, "signed-out"],
    ["an end with nobody held", null, false, "SIGNED_OUT", null, "none"],
  ])("%s", (_name, held, waiting, event, userId, expected) => {
    const { guard, restoreStoredSession, revoke } = guardHolding(held, waiting);
    const decision = guard.onEvent(event, userId ? sessionOf(userId) : null);
    const dropped = restoreStoredSession.mock.calls.length > 0;
    expect(dropped ? "dropped" : decision.kind).toBe(expected);
    // A dropped session is ended on the backend too, once.
    expect(revoke.mock.calls).toEqual(dropped ? [[`token-of-${userId}`]] : []);
  });

  it("ends a session only once however often it comes back", () => {
    const { guard, revoke } = guardHolding(null);
    guard.onEvent("TOKEN_REFRESHED", sessionOf("u1"));
    guard.late(sessionOf("u1"));
    expect(revoke).toHaveBeenCalledTimes(1);
  });

  it("answers that a decision begun before a sign-out no longer stands", () => {
    const { guard } = guardHolding("u1");
    const before = guard.begin();
    guard.signOut();
    const after = guard.begin();
    expect(before()).toBe(false);
    expect(after()).toBe(true);
    expect(guard.held()).toBeNull();
  });
});
