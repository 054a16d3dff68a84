// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { KeyValueStorage } from "@/shared/data/backend-client";
import { createNetworkStatus } from "@/shared/network/network-status";
import { createFakeAuthClient, type FakeAccount, type ReadBackend } from "@/shared/testing/fake-auth-client";
import type { Session } from "@supabase/supabase-js";
import { AuthProvider } from "./auth-context";
import { readKeptSession } from "./session-start";
import { accountRowsKey } from "./remembered-account";
import { SIGN_IN_NO_ANSWER, SIGN_IN_SERVER_FAILED, SIGN_IN_UNREACHABLE } from "./sign-in-answer";
import { useAuth } from "./use-auth";
import { useCurrency } from "@/shared/currency/use-currency";

function Probe() {
  const auth = useAuth();
  const { formatAmount, code } = useCurrency();
  if (auth.loading) {
    return (
      <div>
        <p>Loading</p>
        <button onClick={() => void auth.signOut()}>sign out</button>
      </div>
    );
  }
  return (
    <div>
      <p>user: {auth.user?.email ?? "none"}</p>
      <p>profile: {auth.userProfile?.full_name ?? "none"}</p>
      <p>business: {auth.business?.name ?? "none"}</p>
      <p>amount: {formatAmount(1234.5)} {code}</p>
      <p>error: {auth.profileError ?? "none"}</p>
      <button onClick={() => void auth.refreshProfile()}>read again</button>
      <button onClick={() => void auth.signIn("owner@shop.test", "right")}>sign in</button>
      <button onClick={() => void auth.signIn("second@shop.test", "right2")}>sign in as the second cashier</button>
      <button onClick={() => void auth.signOut()}>sign out</button>
    </div>
  );
}

function account(role: string, currency: string | null): FakeAccount {
  return {
    email: "owner@shop.test",
    password: "right",
    profile: { id: "u1", business_id: "b1", full_name: "Ada Owner", role },
    business: { id: "b1", name: "Corner Shop", currency, address: "1 High St" },
  };
}

/** Lets `ms` of fake time pass, with every promise due meanwhile. */
const pass = (ms = 0) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

describe("owner session", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("signs in, then reads the profile and the business of that profile", async () => {
    const { client, reads } = createFakeAuthClient(account("owner", "EUR"));
    render(<AuthProvider client={client}><Probe /></AuthProvider>);
    await pass();
    expect(screen.getByText("user: none")).toBeTruthy();
    expect(screen.getByText("amount: $1,234.50 USD")).toBeTruthy();

    act(() => screen.getByRole("button", { name: "sign in" }).click());
    await pass();
    expect(screen.getByText("profile: Ada Owner")).toBeTruthy();
    expect(screen.getByText("business: Corner Shop")).toBeTruthy();
    expect(screen.getByText("amount: €1,234.50 EUR")).toBeTruthy();
    expect(reads).toEqual(["user_profiles?id=u1", "businesses?id=b1"]);
  });

  it("restores a stored session without signing in again", async () => {
    const { client } = createFakeAuthClient(account("owner", "USD"), { signedIn: true });
    render(<AuthProvider client={client}><Probe /></AuthProvider>);
    await pass();
    expect(screen.getByText("business: Corner Shop")).toBeTruthy();
  });

  it.each([
    ["staff", "none"],
    ["manager", "none"],
    ["admin", "Ada Owner"],
  ])("a %s account has profile %s", async (role, shown) => {
    const { client } = createFakeAuthClient(account(role, "USD"), { signedIn: true });
    render(<AuthProvider client={client}><Probe /></AuthProvider>);
    await pass();
    expect(screen.getByText("business: Corner Shop")).toBeTruthy();
    expect(screen.getByText(`profile: ${shown}`)).toBeTruthy();
  });

  it.each([
    ["answers", "answers"],
    ["cannot be reached", "down"],
    ["never answers", "hangs"],
  ] as const)("signs out on this device at once when the backend %s", async (_name, signOutBackend) => {
    const { client, revoked } = createFakeAuthClient(account("owner", "USD"), { signedIn: true, signOutBackend });
    const forgetSession = vi.fn();
    render(<AuthProvider client={client} forgetSession={forgetSession}><Probe /></AuthProvider>);
    await pass();
    expect(screen.getByText("business: Corner Shop")).toBeTruthy();
    act(() => screen.getByRole("button", { name: "sign out" }).click());
    await pass();
    expect(screen.getByText("user: none")).toBeTruthy();
    expect(forgetSession).toHaveBeenCalledTimes(1);
    expect(revoked).toEqual(["token"]);
  });

  it("formats an unknown business currency as US dollars", async () => {
    const { client } = createFakeAuthClient(account("owner", "XYZ"), { signedIn: true });
    render(<AuthProvider client={client}><Probe /></AuthProvider>);
    await pass();
    expect(screen.getByText("amount: $1,234.50 USD")).toBeTruthy();
  });
});

function memoryStorage(entries: Record<string, string> = {}): KeyValueStorage & { entries: Map<string, string> } {
  const map = new Map(Object.entries(entries));
  return {
    entries: map,
    getItem: (key) => map.get(key) ?? null,
    setItem: (key, value) => void map.set(key, value),
    removeItem: (key) => void map.delete(key),
  };
}

const text = (shown: string) => screen.queryByText(shown) !== null;

describe("owner session when the backend is away at start", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  /** A device that has read the account's rows once, while the backend answered. */
  async function deviceThatHasRead(): Promise<ReturnType<typeof memoryStorage>> {
    const storage = memoryStorage();
    const { client } = createFakeAuthClient(account("owner", "EUR"), { signedIn: true });
    render(<AuthProvider client={client} deviceStorage={storage} network={createNetworkStatus(true)}><Probe /></AuthProvider>);
    await pass();
    expect(text("business: Corner Shop")).toBe(true);
    cleanup();
    expect(storage.entries.has(accountRowsKey("u1"))).toBe(true);
    return storage;
  }

  function start(storage: KeyValueStorage, readBackend: ReadBackend, shop = account("owner", "EUR")) {
    const fake = createFakeAuthClient(shop, { signedIn: true, readBackend });
    const network = createNetworkStatus(true);
    render(<AuthProvider client={fake.client} deviceStorage={storage} network={network}><Probe /></AuthProvider>);
    return { ...fake, network };
  }

  it.each<[ReadBackend, string, number]>([
    ["hangs", SIGN_IN_NO_ANSWER, 8_000],
    ["down", SIGN_IN_UNREACHABLE, 0],
    ["throws", SIGN_IN_UNREACHABLE, 0],
    ["gateway", SIGN_IN_SERVER_FAILED, 0],
    ["failing", SIGN_IN_SERVER_FAILED, 0],
  ])("with nothing remembered, a backend that %s ends the loading with words, and reading again works", async (mode, words, after) => {
    const { network, aborted, setReadBackend } = start(memoryStorage(), mode);
    // The stored session is read at once; the time limit runs from the rows' read.
    await pass();
    if (after > 0) {
      await pass(after - 1);
      expect(text("Loading")).toBe(true);
    }
    await pass(1);
    expect(text(`error: ${words}`)).toBe(true);
    expect(text("business: none")).toBe(true);
    expect(network.get()).toBe("offline");
    // A read given up on is ended, not left to hold a connection.
    expect(aborted).toEqual(mode === "hangs" ? ["user_profiles?id=u1"] : []);

    setReadBackend("answers");
    act(() => screen.getByRole("button", { name: "read again" }).click());
    await pass();
    expect(text("business: Corner Shop")).toBe(true);
    expect(text("error: none")).toBe(true);
    expect(network.get()).toBe("online");
  });

  it.each<[ReadBackend, number]>([
    ["hangs", 8_000],
    ["down", 0],
    // A server failing is no refusal: the rows kept stay, and so do the staff screens.
    ["failing", 0],
  ])("opens with the rows this device read last when the backend %s", async (mode, after) => {
    const storage = await deviceThatHasRead();
    const { network } = start(storage, mode);
    await pass();
    await pass(after);
    expect(text("business: Corner Shop")).toBe(true);
    expect(text("profile: Ada Owner")).toBe(true);
    expect(text("amount: €1,234.50 EUR")).toBe(true);
    expect(text("error: none")).toBe(true);
    expect(network.get()).toBe("offline");
    expect(storage.entries.has(accountRowsKey("u1"))).toBe(true);
  });

  it.each([["the backend is found answering", "online"], ["the time between reads has passed", "interval"]])(
    "reads the rows again once %s",
    async (_name, trigger) => {
      const storage = await deviceThatHasRead();
      const shop = account("owner", "EUR");
      const { network, reads, setReadBackend } = start(storage, "down", shop);
      await pass();
      expect(text("business: Corner Shop")).toBe(true);
      expect(reads).toHaveLength(1);

      // Still away a while later: the remembered rows stay and no read piles up.
      await pass(5_000);
      expect(reads).toHaveLength(1);

      shop.business = { ...shop.business, name: "Corner Shop & Cafe" };
      setReadBackend("answers");
      if (trigger === "online") network.set("online");
      else await pass(30_000);
      await pass();
      expect(text("business: Corner Shop & Cafe")).toBe(true);
      expect(JSON.parse(storage.getItem(accountRowsKey("u1")) ?? "{}").business.name).toBe("Corner Shop & Cafe");

      // Read from the backend again: no more reads in the background.
      const count = reads.length;
      await pass(120_000);
      expect(reads).toHaveLength(count);
    },
  );

  it("keeps the rows shown when a later read finds the backend away, and reads them again once it answers", async () => {
    // A device that cannot store: only the rows of the earlier read can stand in.
    const { network, reads, setReadBackend } = start(null as unknown as KeyValueStorage, "answers");
    await pass();
    expect(text("business: Corner Shop")).toBe(true);
    setReadBackend("down");
    act(() => screen.getByRole("button", { name: "read again" }).click());
    await pass();
    expect(text("business: Corner Shop")).toBe(true);
    expect(text("error: none")).toBe(true);
    expect(network.get()).toBe("offline");

    setReadBackend("answers");
    network.set("online");
    await pass();
    expect(reads).toHaveLength(5);
    expect(text("business: Corner Shop")).toBe(true);
  });

  it("forgets the remembered rows when the backend answers that the account is no longer linked", async () => {
    const storage = await deviceThatHasRead();
    const shop = account("owner", "EUR");
    start(storage, "answers", { ...shop, profile: { ...shop.profile, business_id: null } });
    await pass();
    expect(text("error: This account is not linked to a business.")).toBe(true);
    expect(text("business: none")).toBe(true);
    expect(storage.entries.has(accountRowsKey("u1"))).toBe(false);
  });

  it("forgets the remembered rows on sign-out, with the stored session", async () => {
    const storage = await deviceThatHasRead();
    storage.setItem(accountRowsKey("u2"), "kept for another user");
    const forgetSession = vi.fn();
    const { client } = createFakeAuthClient(account("owner", "EUR"), { signedIn: true, readBackend: "down" });
    render(<AuthProvider client={client} deviceStorage={storage} forgetSession={forgetSession} network={createNetworkStatus(true)}><Probe /></AuthProvider>);
    await pass();
    expect(text("business: Corner Shop")).toBe(true);
    act(() => screen.getByRole("button", { name: "sign out" }).click());
    await pass();
    expect(text("user: none")).toBe(true);
    expect(forgetSession).toHaveBeenCalledTimes(1);
    expect([...storage.entries.keys()]).toEqual([accountRowsKey("u2")]);
  });

  it("takes no rows in after a sign-out that came while they were being read", async () => {
    const storage = memoryStorage();
    const { client } = createFakeAuthClient(account("owner", "EUR"), { signedIn: true, readBackend: "hangs" });
    const network = createNetworkStatus(true);
    render(<AuthProvider client={client} deviceStorage={storage} network={network}><Probe /></AuthProvider>);
    await pass(1_000);
    act(() => screen.getByRole("button", { name: "sign out" }).click());
    await pass(10_000);
    expect(text("user: none")).toBe(true);
    expect(text("error: none")).toBe(true);
    expect(network.get()).toBe("online");
  });

  it.each<[string, "hangs" | "down", number]>([
    ["never answers", "hangs", 8_000],
    ["cannot be reached", "down", 0],
  ])("takes the session kept on the device when renewing its access %s, and opens with the remembered rows", async (_name, renewal, after) => {
    const storage = await deviceThatHasRead();
    const fake = createFakeAuthClient(account("owner", "EUR"), { signedIn: true, renewal });
    const kept = { access_token: "old", refresh_token: "r", user: { id: "u1", email: "owner@shop.test" } };
    const network = createNetworkStatus(true);
    render(
      <AuthProvider client={fake.client} deviceStorage={storage} network={network} keptSession={() => kept as unknown as Session}>
        <Probe />
      </AuthProvider>,
    );
    await pass();
    if (after > 0) {
      await pass(after - 1);
      expect(text("Loading")).toBe(true);
      await pass(1);
    }
    expect(text("user: owner@shop.test")).toBe(true);
    expect(text("business: Corner Shop")).toBe(true);
    expect(network.get()).toBe("offline");
    // The backend is known to be away: the rows are not asked for before the screens open.
    expect(fake.reads).toEqual([]);
    network.set("online");
    await pass();
    expect(fake.reads).toEqual(["user_profiles?id=u1", "businesses?id=b1"]);
  });

  it("signs out when the backend refuses to renew the stored session", async () => {
    const storage = await deviceThatHasRead();
    const fake = createFakeAuthClient(account("owner", "EUR"), { signedIn: true, renewal: "refused" });
    const kept = { access_token: "old", refresh_token: "r", user: { id: "u1", email: "owner@shop.test" } };
    render(
      <AuthProvider client={fake.client} deviceStorage={storage} network={createNetworkStatus(true)} keptSession={() => kept as unknown as Session}>
        <Probe />
      </AuthProvider>,
    );
    await pass();
    expect(text("user: none")).toBe(true);
  });

  it.each<[string, string | null]>([
    ["a session as the client stores it", JSON.stringify({ access_token: "a", refresh_token: "r", expires_at: 1, user: { id: "u1" } })],
    ["no session", null],
    ["not JSON", "{"],
    ["a session without its user", JSON.stringify({ access_token: "a", refresh_token: "r" })],
    ["a session without its renewal token", JSON.stringify({ access_token: "a", user: { id: "u1" } })],
  ])("reads back %s kept by the client", (name, stored) => {
    const storage = memoryStorage(stored === null ? {} : { "tlwmk-session-x": stored });
    const session = readKeptSession(storage, "tlwmk-session-x");
    expect(session?.user.id ?? null).toBe(name === "a session as the client stores it" ? "u1" : null);
  });

  const remembered = {
    profile: { id: "u1", business_id: "b1", full_name: "Ada Owner", role: "owner", email: null, phone: null, is_active: true },
    business: { id: "b1", name: "Corner Shop", currency: "EUR", address: null, phone: null, email: null, tax_id: null, timezone: null },
  };
  it.each<[string, string]>([
    ["not JSON", "{\"profile\":"],
    ["of another user", JSON.stringify({ ...remembered, profile: { ...remembered.profile, id: "u2" } })],
    ["of another business", JSON.stringify({ ...remembered, business: { ...remembered.business, id: "b2" } })],
    ["without a business", JSON.stringify({ profile: remembered.profile })],
    ["with a name that is not a text", JSON.stringify({ ...remembered, business: { ...remembered.business, name: 5 } })],
    ["with an activity flag that is not one", JSON.stringify({ ...remembered, profile: { ...remembered.profile, is_active: "yes" } })],
  ])("ignores a remembered entry %s", async (_name, stored) => {
    start(memoryStorage({ [accountRowsKey("u1")]: stored }), "down");
    await pass();
    expect(text(`error: ${SIGN_IN_UNREACHABLE}`)).toBe(true);
    expect(text("business: none")).toBe(true);
  });

  it("uses a well-formed remembered entry (the cases above fail for their one fault only)", async () => {
    start(memoryStorage({ [accountRowsKey("u1")]: JSON.stringify(remembered) }), "down");
    await pass();
    expect(text("business: Corner Shop")).toBe(true);
  });

  /** A till whose stored access has expired, started while renewing it waits for the backend. */
  async function tillWithExpiredAccess(storage: ReturnType<typeof memoryStorage>) {
    const fake = createFakeAuthClient(account("owner", "EUR"), { signedIn: true, renewal: "hangs" });
    const kept = { access_token: "old", refresh_token: "r", user: { id: "u1", email: "owner@shop.test" } };
    const network = createNetworkStatus(true);
    render(
      <AuthProvider client={fake.client} deviceStorage={storage} network={network} forgetSession={fake.forget}
        keptSession={() => (fake.stored() ? (kept as unknown as Session) : null)}>
        <Probe />
      </AuthProvider>,
    );
    return { ...fake, network };
  }

  it("stays signed out when the renewal pending at start-up is answered after a sign-out, and keeps nothing of it", async () => {
    const storage = await deviceThatHasRead();
    const fake = await tillWithExpiredAccess(storage);
    await pass(8_000);
    expect(text("business: Corner Shop")).toBe(true);
    act(() => screen.getByRole("button", { name: "sign out" }).click());
    await pass();
    expect(text("user: none")).toBe(true);

    // The backend answers the renewal the client had asked for before the sign-out.
    fake.finishRenewal("renewed");
    await pass(60_000);
    expect(text("user: none")).toBe(true);
    expect(fake.stored()).toBeNull();
    expect(storage.entries.has(accountRowsKey("u1"))).toBe(false);
    expect(fake.reads).toEqual([]);
    // The session it made is ended on the backend too.
    expect(fake.revoked).toEqual(["old", "token-2"]);
  });

  it("takes the renewal of the session it holds", async () => {
    const storage = await deviceThatHasRead();
    const fake = await tillWithExpiredAccess(storage);
    await pass(8_000);
    fake.finishRenewal("renewed");
    await pass();
    expect(text("user: owner@shop.test")).toBe(true);
    expect(fake.stored()?.access_token).toBe("token-2");
    expect(fake.revoked).toEqual([]);
  });

  it("forgets the kept rows when the backend refuses to renew the session it holds", async () => {
    const storage = await deviceThatHasRead();
    const fake = await tillWithExpiredAccess(storage);
    await pass(8_000);
    expect(text("business: Corner Shop")).toBe(true);
    fake.finishRenewal("refused");
    await pass();
    expect(text("user: none")).toBe(true);
    expect(storage.entries.has(accountRowsKey("u1"))).toBe(false);
  });

  it("opens within one time limit for the whole start-up, the session's renewal and the rows' read together", async () => {
    const storage = await deviceThatHasRead();
    const fake = await tillWithExpiredAccess(storage);
    fake.setReadBackend("hangs");
    // The renewal is answered late in the limit; the rows' read then gets only what is left.
    await pass(7_000);
    fake.finishRenewal("renewed");
    await pass(999);
    expect(text("Loading")).toBe(true);
    await pass(1);
    expect(text("business: Corner Shop")).toBe(true);
    expect(fake.network.get()).toBe("offline");
  });

  it("stops waiting for the session's renewal as soon as the backend is found away", async () => {
    const storage = await deviceThatHasRead();
    const fake = await tillWithExpiredAccess(storage);
    await pass(1_000);
    expect(text("Loading")).toBe(true);
    act(() => fake.network.set("offline"));
    await pass();
    expect(text("business: Corner Shop")).toBe(true);
  });

  it("never signs in with a sign-in it gave up on, and keeps nothing of it", async () => {
    const fake = createFakeAuthClient(account("owner", "EUR"), { signInBackend: "late" });
    render(<AuthProvider client={fake.client} deviceStorage={memoryStorage()} forgetSession={fake.forget} network={createNetworkStatus(true)}><Probe /></AuthProvider>);
    await pass();
    act(() => screen.getByRole("button", { name: "sign in" }).click());
    act(() => screen.getByRole("button", { name: "sign in" }).click());
    await pass(8_000);
    fake.answerSignIns();
    await pass(60_000);
    expect(text("user: none")).toBe(true);
    expect(fake.stored()).toBeNull();
    expect(fake.reads).toEqual([]);
    expect(fake.revoked).toEqual(["token", "token-2"]);
  });

  it("keeps the cashier who signed in meanwhile when a sign-in it gave up on is answered", async () => {
    const second: FakeAccount = {
      email: "second@shop.test",
      password: "right2",
      profile: { id: "u2", business_id: "b1", full_name: "Bo Second", role: "owner" },
      business: { id: "b1", name: "Corner Shop", currency: "EUR", address: "1 High St" },
    };
    const fake = createFakeAuthClient(account("owner", "EUR"), { signInBackend: "late", others: [second] });
    render(
      <AuthProvider client={fake.client} deviceStorage={memoryStorage()} forgetSession={fake.forget} keepSession={fake.keep}
        network={createNetworkStatus(true)}>
        <Probe />
      </AuthProvider>,
    );
    await pass();
    act(() => screen.getByRole("button", { name: "sign in" }).click());
    await pass(8_000);
    fake.setSignInBackend("answers");
    act(() => screen.getByRole("button", { name: "sign in as the second cashier" }).click());
    await pass();
    expect(text("user: second@shop.test")).toBe(true);

    // The first cashier's sign-in is answered now: the client stores that session over the
    // second cashier's, whose requests would then go out without it.
    fake.answerSignIns();
    await pass(60_000);
    expect(text("user: second@shop.test")).toBe(true);
    expect(text("profile: Bo Second")).toBe(true);
    expect(fake.stored()).toMatchObject({ access_token: "token", user: { id: "u2" } });
    expect(fake.revoked).toEqual(["token-2"]);
  });

  it("signs in with the answer that comes within the time limit", async () => {
    const fake = createFakeAuthClient(account("owner", "EUR"), { signInBackend: "late" });
    render(<AuthProvider client={fake.client} deviceStorage={memoryStorage()} forgetSession={fake.forget} network={createNetworkStatus(true)}><Probe /></AuthProvider>);
    await pass();
    act(() => screen.getByRole("button", { name: "sign in" }).click());
    await pass(7_999);
    fake.answerSignIns();
    await pass();
    expect(text("business: Corner Shop")).toBe(true);
    expect(fake.stored()?.access_token).toBe("token");
    expect(fake.revoked).toEqual([]);
  });
});
