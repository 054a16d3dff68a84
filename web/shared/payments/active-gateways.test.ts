import { describe, expect, it } from "vitest";
import { getActiveGateways, toGatewayPublicConfig, type ListQuery, type ListReader } from "./active-gateways";

/** A list reader that records the query and answers one prepared result. */
function fakeReader(answer: { data: Array<Record<string, unknown>> | null; error: { message: string } | null } | Error) {
  const log: Array<[string, ...unknown[]]> = [];
  const query: ListQuery = {
    eq(column, value) {
      log.push(["eq", column, value]);
      return query;
    },
    order(column, options) {
      log.push(["order", column, options]);
      return query;
    },
    then(onFulfilled, onRejected) {
      const settled = answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer);
      return settled.then(onFulfilled, onRejected);
    },
  };
  const reader: ListReader = {
    from(table) {
      log.push(["from", table]);
      return {
        select(columns) {
          log.push(["select", columns]);
          return query;
        },
      };
    },
  };
  return { reader, log };
}

describe("getActiveGateways", () => {
  it("reads the business's active connected gateways and keeps only the public part of each configuration", async () => {
    const { reader, log } = fakeReader({
      data: [
        {
          gateway_name: "stripe",
          is_active: true,
          is_test_mode: true,
          status: "connected",
          public_config: {
            terminalReaderId: "tmr_1",
            terminalReaders: { "store-a": "tmr_2", "store-b": 7 },
            terminalLocationId: "loc_1",
            publishableKey: "pk_test_1",
            secretKey: "sk_test_never_in_the_page",
          },
        },
        { gateway_name: "paypal", is_active: true, is_test_mode: false, status: "connected", public_config: null },
      ],
      error: null,
    });

    const answer = await getActiveGateways("b-1", reader);

    expect(log).toEqual([
      ["from", "payment_gateway_configs"],
      ["select", "gateway_name, public_config, is_active, is_test_mode, status"],
      ["eq", "business_id", "b-1"],
      ["eq", "is_active", true],
      ["eq", "status", "connected"],
      ["order", "created_at", { ascending: true }],
    ]);
    expect(answer).toEqual({
      data: [
        {
          provider: "stripe",
          gateway_name: "stripe",
          is_active: true,
          is_test_mode: true,
          status: "connected",
          config: {
            terminalReaderId: "tmr_1",
            terminalReaders: { "store-a": "tmr_2", "store-b": "" },
            terminalLocationId: "loc_1",
            publishableKey: "pk_test_1",
          },
        },
        { provider: "paypal", gateway_name: "paypal", is_active: true, is_test_mode: false, status: "connected", config: null },
      ],
      error: null,
    });
    expect(JSON.stringify(answer)).not.toContain("sk_test");
  });

  it("asks nothing without a business id", async () => {
    const { reader, log } = fakeReader({ data: [], error: null });
    expect(await getActiveGateways(null, reader)).toEqual({ data: [], error: null });
    expect(await getActiveGateways("", reader)).toEqual({ data: [], error: null });
    expect(log).toEqual([]);
  });

  it.each([
    ["an error answer", { data: null, error: { message: "permission denied" } }, "permission denied"],
    ["a thrown failure", new Error("fetch failed"), "fetch failed"],
  ])("answers no rows and the error for %s", async (_name, answer, message) => {
    const { reader } = fakeReader(answer);
    const result = await getActiveGateways("b-1", reader);
    expect(result.data).toEqual([]);
    expect(result.error?.message).toBe(message);
  });

  it("treats a configuration that is not a record as none", () => {
    expect(toGatewayPublicConfig("stripe")).toBeNull();
    expect(toGatewayPublicConfig([1])).toBeNull();
    expect(toGatewayPublicConfig({ terminalReaderId: "" })).toEqual({
      terminalReaderId: null,
      terminalReaders: null,
      terminalLocationId: null,
      publishableKey: null,
    });
  });
});
