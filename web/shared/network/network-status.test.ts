import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { backendCheck, createNetworkStatus, type ReachabilityCheck } from "./network-status";

const EVERY = 3_000;
const LIMIT = 2_000;

/** A network status whose checks answer what the test lines up; "hang" never answers. */
function setUp(online: boolean) {
  const answers: Array<boolean | "hang"> = [];
  const signals: AbortSignal[] = [];
  const check = vi.fn<ReachabilityCheck>((signal) => {
    signals.push(signal);
    const next = answers.shift() ?? false;
    return next === "hang" ? new Promise<boolean>(() => undefined) : Promise.resolve(next);
  });
  const status = createNetworkStatus(online, undefined, { check, everyMs: EVERY, limitMs: LIMIT });
  return { status, check, answers, signals };
}

describe("the page's network status", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("asks the backend while it is away and anyone listens: at once, then every few seconds, each ask ended at its limit, until one is answered", async () => {
    const { status, check, answers, signals } = setUp(false);
    answers.push("hang", false, true);
    const states: string[] = [];
    const stop = status.subscribe((state) => states.push(state));

    await vi.advanceTimersByTimeAsync(0);
    expect(check).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(LIMIT - 1);
    expect(signals[0]?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    // Given up: ended, so it holds no connection to a backend that hangs.
    expect(signals[0]?.aborted).toBe(true);
    await vi.advanceTimersByTimeAsync(EVERY - 1);
    expect(check).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(check).toHaveBeenCalledTimes(2);
    expect(status.get()).toBe("offline");

    await vi.advanceTimersByTimeAsync(EVERY);
    expect(check).toHaveBeenCalledTimes(3);
    expect(states).toEqual(["online"]);
    // Online: no more asking.
    await vi.advanceTimersByTimeAsync(10 * EVERY);
    expect(check).toHaveBeenCalledTimes(3);
    stop();
  });

  it("asks again a while after a request found the backend away, and not at all with nobody listening", async () => {
    const { status, check } = setUp(true);
    status.set("offline");
    await vi.advanceTimersByTimeAsync(10 * EVERY);
    expect(check).not.toHaveBeenCalled();

    const stop = status.subscribe(() => undefined);
    await vi.advanceTimersByTimeAsync(0);
    expect(check).toHaveBeenCalledTimes(1);
    stop();
    await vi.advanceTimersByTimeAsync(10 * EVERY);
    expect(check).toHaveBeenCalledTimes(1);

    const again = status.subscribe(() => undefined);
    status.set("online");
    status.set("offline");
    await vi.advanceTimersByTimeAsync(EVERY - 1);
    expect(check).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(check).toHaveBeenCalledTimes(2);
    again();
  });

  it("lets a wait for the backend go on once it is found, and ends a wait its caller gives up", async () => {
    const { status, answers } = setUp(false);
    const given = new AbortController();
    const abandoned = status.whenOnline(given.signal);
    const waiting = status.whenOnline();
    let done = false;
    void waiting.then(() => (done = true));
    given.abort(new Error("given up"));
    await expect(abandoned).rejects.toThrow("given up");
    await vi.advanceTimersByTimeAsync(EVERY);
    expect(done).toBe(false);
    answers.push(true);
    await vi.advanceTimersByTimeAsync(EVERY);
    expect(done).toBe(true);
    await expect(status.whenOnline()).resolves.toBeUndefined();
  });
});

describe("the backend check", () => {
  it.each<[string, boolean, () => Promise<Response>]>([
    ["answers", true, async () => new Response(null, { status: 200 })],
    ["refuses the request (401)", true, async () => new Response(null, { status: 401 })],
    ["fails on its side (500)", true, async () => new Response(null, { status: 500 })],
    ["cannot be reached", false, async () => Promise.reject(new TypeError("Failed to fetch"))],
  ])("a backend that %s is reachable: %s", async (_name, reachable, answer) => {
    const fetchFn = vi.fn<typeof fetch>(answer);
    const check = backendCheck("http://backend.test", "public-key", fetchFn);
    expect(await check(new AbortController().signal)).toBe(reachable);
    // With the public key alone: no signed-in session is waited for.
    const [, init] = fetchFn.mock.calls[0] ?? [];
    expect(init?.headers).toEqual({ apikey: "public-key", Authorization: "Bearer public-key" });
  });
});
