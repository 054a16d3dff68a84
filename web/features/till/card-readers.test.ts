import { describe, expect, it } from "vitest";
import type { GatewayPublicConfig } from "@/shared/payments/active-gateways";
import {
  buildReaderList,
  checkCardReaders,
  functionFailureText,
  hasCardReaderConfigured,
  loadReaderList,
  pickTerminalReader,
  type CardReaderStatus,
  type GatewayRow,
} from "./card-readers";
import { FakeFunctions, httpFailure } from "./testing/fake-functions";

function gateway(provider: string, config: Partial<GatewayPublicConfig> | null, isTestMode = false): GatewayRow {
  return {
    provider,
    is_test_mode: isTestMode,
    config: config && { terminalReaderId: null, terminalReaders: null, terminalLocationId: null, publishableKey: null, ...config },
  };
}

const STRIPE_R_S = gateway("stripe", { terminalReaderId: "R", terminalReaders: { A: "R", B: "S" } });
const STRIPE_NONE = gateway("stripe", {});
const SQUARE_Q = gateway("square", { terminalReaderId: "Q" });

describe("pickTerminalReader", () => {
  it.each<[string, GatewayRow[], string | null | undefined, { provider: string; id: string } | null]>([
    ["store A's entry", [STRIPE_R_S], "A", { provider: "stripe", id: "R" }],
    ["store B's entry", [STRIPE_R_S], "B", { provider: "stripe", id: "S" }],
    ["a store without an entry takes the default", [STRIPE_R_S], "C", { provider: "stripe", id: "R" }],
    ["no store takes the default", [STRIPE_R_S], null, { provider: "stripe", id: "R" }],
    ["an empty store entry falls back to the default", [gateway("stripe", { terminalReaderId: "R", terminalReaders: { A: "" } })], "A", { provider: "stripe", id: "R" }],
    ["stripe without readers gives way to square", [STRIPE_NONE, SQUARE_Q], "A", { provider: "square", id: "Q" }],
    ["square listed first still comes after stripe", [SQUARE_Q, STRIPE_R_S], null, { provider: "stripe", id: "R" }],
    ["only the first row of a provider counts", [STRIPE_NONE, STRIPE_R_S], null, null],
    ["other gateways never carry readers", [gateway("paypal", { terminalReaderId: "P" })], null, null],
    ["a row without config", [gateway("stripe", null)], null, null],
    ["no rows", [], "A", null],
  ])("%s", (_name, rows, storeId, expected) => {
    expect(pickTerminalReader(rows, storeId)).toEqual(expected);
  });
});

describe("hasCardReaderConfigured", () => {
  it.each<[string, GatewayRow[] | null, boolean]>([
    ["a default reader", [SQUARE_Q], true],
    ["a store entry whose value is empty", [gateway("stripe", { terminalReaders: { A: "" } })], true],
    ["an empty store map", [gateway("stripe", { terminalReaders: {} })], false],
    ["a later row of the same provider", [STRIPE_NONE, STRIPE_R_S], false],
    ["a gateway without readers", [gateway("mollie", { terminalReaderId: "M" })], false],
    ["no rows", null, false],
  ])("%s", (_name, rows, expected) => {
    expect(hasCardReaderConfigured(rows)).toBe(expected);
  });
});

describe("buildReaderList", () => {
  const stores = [
    { id: "A", name: "Front" },
    { id: "B", name: "Back" },
  ];

  it("lists the default reader, then each store reader once, with store names", () => {
    const list = buildReaderList(
      [gateway("stripe", { terminalReaderId: "R", terminalReaders: { A: "R", B: "S", X: "T", C: "", D: "S" } })],
      stores,
    );
    expect(list.readers.map(({ id, label, storeId }) => ({ id, label, storeId }))).toEqual([
      { id: "R", label: "Default reader", storeId: null },
      { id: "S", label: "Back", storeId: "B" },
      { id: "T", label: "Store", storeId: "X" },
    ]);
    expect(list.readers.every((row) => row.provider === "stripe" && row.status === null)).toBe(true);
  });

  it("takes test mode from the first provider that contributed a reader", () => {
    const squareTest = gateway("square", { terminalReaderId: "Q" }, true);
    expect(buildReaderList([squareTest, STRIPE_R_S], stores).testMode).toBe(false);
    expect(buildReaderList([gateway("stripe", {}, false), squareTest], stores).testMode).toBe(true);
    expect(buildReaderList([], stores)).toEqual({ readers: [], testMode: false });
  });

  it("lists nothing when the gateway read fails and names store readers 'Store' when the stores read fails", async () => {
    const failedGateways = await loadReaderList(
      { getActiveGateways: async () => ({ data: [], error: { message: "down" } }), loadStores: async () => stores },
      "b",
    );
    expect(failedGateways.readers).toEqual([]);
    const noStores = await loadReaderList({ getActiveGateways: async () => ({ data: [STRIPE_R_S as never], error: null }), loadStores: async () => [] }, "b");
    expect(noStores.readers.map((row) => row.label)).toEqual(["Default reader", "Store"]);
    const thrown = await loadReaderList(
      { getActiveGateways: () => Promise.reject(new Error("boom")), loadStores: async () => stores },
      "b",
    );
    expect(thrown.readers).toEqual([]);
  });
});

function row(provider: "stripe" | "square", id: string, extra: Partial<CardReaderStatus> = {}): CardReaderStatus {
  return { id, provider, label: id, storeId: null, status: null, error: null, stripeLabel: null, ...extra };
}

describe("checkCardReaders", () => {
  it("asks each provider once, one after the other, and maps every reader's answer", async () => {
    let inFlight = 0;
    const functions = new FakeFunctions(async (body) => {
      inFlight += 1;
      expect(inFlight).toBe(1);
      await Promise.resolve();
      inFlight -= 1;
      if (body.gateway === "stripe") {
        return {
          data: {
            success: true,
            details: {
              keyMode: "test",
              readers: { R: { status: "online", label: "Counter" }, S: { status: "stopped", label: null }, U: { status: null, error: "Unknown reader." } },
            },
          },
          error: null,
        };
      }
      return { data: { success: true, details: { keyMode: "live", readers: { Q: { status: "online", label: "" } } } }, error: null };
    });

    const result = await checkCardReaders(functions, "b-1", [
      row("stripe", "R", { stripeLabel: "old" }),
      row("square", "Q"),
      row("stripe", "S"),
      row("stripe", "T"),
      row("stripe", "U"),
    ]);

    expect(functions.calls).toEqual([
      { name: "validate-gateway", body: { businessId: "b-1", gateway: "stripe", readerIds: ["R", "S", "T", "U"] } },
      { name: "validate-gateway", body: { businessId: "b-1", gateway: "square", readerIds: ["Q"] } },
    ]);
    expect(result.keyMode).toBe("test");
    expect(result.readers.map(({ id, status, error, stripeLabel }) => ({ id, status, error, stripeLabel }))).toEqual([
      { id: "R", status: "online", error: null, stripeLabel: "Counter" },
      { id: "Q", status: "online", error: null, stripeLabel: null },
      { id: "S", status: "offline", error: null, stripeLabel: null },
      { id: "T", status: "error", error: "No reader returned.", stripeLabel: null },
      { id: "U", status: "error", error: "Unknown reader.", stripeLabel: null },
    ]);
  });

  it.each<[string, () => Promise<{ data: unknown; error: unknown }>, string]>([
    ["a JSON failure body", async () => ({ data: null, error: httpFailure(401, '{"error":"Invalid API key provided"}') }), "Invalid API key provided"],
    ["a failure body that is not JSON", async () => ({ data: null, error: httpFailure(502, "<html>bad gateway</html>") }), "Edge Function returned a non-2xx status code"],
    ["a network failure without a response", async () => ({ data: null, error: { message: "Failed to send a request", context: new TypeError("x") } }), "Failed to send a request"],
    ["success false with a reason", async () => ({ data: { success: false, error: "Stripe key revoked" }, error: null }), "Stripe key revoked"],
    ["success false without a reason", async () => ({ data: { success: false }, error: null }), "Check failed."],
    ["a thrown error", () => Promise.reject(new Error("socket hang up")), "socket hang up"],
    ["a thrown bare value", () => Promise.reject("nope"), "Check failed."],
  ])("puts %s on every reader of that provider and still asks the other", async (_name, failing, text) => {
    const functions = new FakeFunctions((body) =>
      body.gateway === "stripe" ? failing() : { data: { success: true, details: { readers: { Q: { status: "online", label: "Bar" } } } }, error: null },
    );
    const result = await checkCardReaders(functions, "b-1", [row("stripe", "R", { stripeLabel: "Counter", status: "online" }), row("stripe", "S"), row("square", "Q")]);
    expect(result.readers).toEqual([
      row("stripe", "R", { status: "error", error: text }),
      row("stripe", "S", { status: "error", error: text }),
      row("square", "Q", { status: "online", stripeLabel: "Bar" }),
    ]);
    expect(result.keyMode).toBeNull();
  });

  it("reads the failure body of a real response only once", async () => {
    const failure = httpFailure(400, '{"error":"No connected stripe gateway"}');
    expect(await functionFailureText(failure)).toBe("No connected stripe gateway");
    // The body is spent: the second reading falls back to the message instead of throwing.
    expect(await functionFailureText(failure)).toBe("Edge Function returned a non-2xx status code");
  });
});
