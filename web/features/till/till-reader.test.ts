import { describe, expect, it } from "vitest";
import type { ActiveGateway } from "@/shared/payments/active-gateways";
import { FakeFunctions, httpFailure, type FunctionAnswer } from "./testing/fake-functions";
import { checkTillReader, loadTillReader } from "./till-reader";

const stripeRow: ActiveGateway = {
  provider: "stripe",
  gateway_name: "stripe",
  is_active: true,
  is_test_mode: false,
  status: "connected",
  config: { terminalReaderId: "R", terminalReaders: { A: "S" }, terminalLocationId: null, publishableKey: null },
};

describe("loadTillReader", () => {
  it("picks the store's reader from the gateways", async () => {
    expect(await loadTillReader("b", "A", async () => ({ data: [stripeRow], error: null }))).toEqual({ provider: "stripe", id: "S" });
    expect(await loadTillReader("b", "Z", async () => ({ data: [stripeRow], error: null }))).toEqual({ provider: "stripe", id: "R" });
    expect(await loadTillReader("b", "A", async () => ({ data: [], error: null }))).toBeNull();
  });

  it.each([
    [{ message: "JWT expired" }, "JWT expired"],
    [{ message: "" }, "Could not load payment settings."],
    [{}, "Could not load payment settings."],
  ])("turns a failed gateway read into its reason", async (error, text) => {
    expect(await loadTillReader("b", null, async () => ({ data: [], error }))).toEqual({ error: text });
  });
});

describe("checkTillReader", () => {
  const choice = { provider: "square" as const, id: "Q" };
  const check = (answer: () => FunctionAnswer | Promise<FunctionAnswer>) => {
    const functions = new FakeFunctions(answer);
    return { functions, result: checkTillReader("b-1", choice, functions) };
  };

  it("sends the single-reader request and reads the reader's answer", async () => {
    const { functions, result } = check(() => ({ data: { success: true, details: { reader: { status: "online", label: "Bar" } } }, error: null }));
    expect(await result).toEqual({ provider: "square", id: "Q", status: "online", label: "Bar", error: null });
    expect(functions.calls).toEqual([{ name: "validate-gateway", body: { businessId: "b-1", gateway: "square", readerId: "Q" } }]);
  });

  it.each<[string, () => FunctionAnswer | Promise<FunctionAnswer>, { status: string; label?: string | null; error: string | null }]>([
    ["any status but online is offline", () => ({ data: { success: true, details: { reader: { status: "unknown" } } }, error: null }), { status: "offline", label: null, error: null }],
    ["a reader with an error", () => ({ data: { success: true, details: { reader: { status: null, error: "Not registered." } } }, error: null }), { status: "error", error: "Not registered." }],
    ["no reader in the details", () => ({ data: { success: true, details: {} }, error: null }), { status: "error", error: "Check failed." }],
    ["success false with a reason", () => ({ data: { success: false, error: "Bad key" }, error: null }), { status: "error", error: "Bad key" }],
    ["an error response with a JSON body", () => ({ data: null, error: httpFailure(400, '{"error":"No connected square gateway"}') }), { status: "error", error: "No connected square gateway" }],
    ["an error response without one", () => ({ data: null, error: httpFailure(500, "oops") }), { status: "error", error: "Edge Function returned a non-2xx status code" }],
    ["a thrown failure", () => Promise.reject(new Error("offline")), { status: "error", error: "offline" }],
  ])("%s", async (_name, answer, expected) => {
    expect(await check(answer).result).toEqual({ provider: "square", id: "Q", label: null, ...expected });
  });

  it("answers none for no choice and the load's reason without asking the backend", async () => {
    const functions = new FakeFunctions(() => ({ data: null, error: null }));
    expect(await checkTillReader("b", null, functions)).toBeNull();
    expect(await checkTillReader("b", { error: "Could not load payment settings." }, functions)).toEqual({
      provider: null,
      id: null,
      status: "error",
      label: null,
      error: "Could not load payment settings.",
    });
    expect(functions.calls).toEqual([]);
  });
});
