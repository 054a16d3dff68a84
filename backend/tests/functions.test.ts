// validate-gateway: the single-reader and several-reader checks, answered from the
// card-reader table, and its error answers.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { SupabaseClient } from "@supabase/supabase-js";
import type { TestGateway } from "../gateway/testing";
import { anonymousClient, startGateway, tenant } from "./support";

let gateway: TestGateway;
let client: SupabaseClient;
let businessId: string;
let otherBusinessId: string;

beforeAll(async () => {
  gateway = await startGateway();
  const a = await tenant(gateway, "Shop A");
  const b = await tenant(gateway, "Shop B");
  client = a.client;
  businessId = a.business.id;
  otherBusinessId = b.business.id;
  await gateway.sql(
    "insert into payment_gateway_configs (business_id, gateway_name, is_test_mode) values ($1, 'stripe', true), ($1, 'square', false)",
    [businessId],
  );
  await gateway.sql(
    `insert into card_readers (business_id, gateway, reader_id, label, status) values
       ($1, 'stripe', 'R', 'Counter', 'online'), ($1, 'stripe', 'S', 'Back', 'offline'), ($1, 'square', 'Q', 'Bar', 'online'),
       ($2, 'stripe', 'X', 'Theirs', 'online')`,
    [businessId, otherBusinessId],
  );
});

afterAll(async () => {
  await gateway?.stop();
});

/** The error text the page reads: the JSON body's `error` of a failed call. */
async function failureText(error: unknown): Promise<{ status: number; error: string }> {
  const context = (error as { context?: Response }).context;
  if (!context) throw new Error("no response on the error");
  const body = (await context.json()) as { error: string };
  return { status: context.status, error: body.error };
}

describe("reader checks", () => {
  it("answers one reader with its status and label", async () => {
    const { data, error } = await client.functions.invoke("validate-gateway", {
      body: { businessId, gateway: "stripe", readerId: "R" },
    });
    expect(error).toBeNull();
    expect(data).toEqual({ success: true, error: null, details: { reader: { status: "online", label: "Counter" }, keyMode: "test" } });
  });

  it("answers several readers, with an error for one it does not know", async () => {
    const { data } = await client.functions.invoke("validate-gateway", {
      body: { businessId, gateway: "stripe", readerIds: ["R", "S", "T", "X"] },
    });
    expect(data).toEqual({
      success: true,
      error: null,
      details: {
        keyMode: "test",
        readers: {
          R: { status: "online", label: "Counter" },
          S: { status: "offline", label: "Back" },
          T: { status: null, label: null, error: "Reader T is not registered with stripe." },
          X: { status: null, label: null, error: "Reader X is not registered with stripe." },
        },
      },
    });
  });

  it("checks a gateway without reader fields and reports its key mode", async () => {
    const { data } = await client.functions.invoke("validate-gateway", { body: { businessId, gateway: "square" } });
    expect(data).toEqual({ success: true, error: null, details: { keyMode: "live" } });
  });
});

describe("failures carry a JSON body with error and a non-2xx status", () => {
  it.each([
    ["another business", () => ({ businessId: otherBusinessId, gateway: "stripe", readerId: "X" }), 403, "You can only check the payment gateways of your own business."],
    ["no business", () => ({ gateway: "stripe", readerId: "R" }), 400, "businessId is required."],
    ["a gateway without readers", () => ({ businessId, gateway: "paypal", readerId: "R" }), 400, "paypal has no card readers."],
    ["a gateway not set up", () => ({ businessId, gateway: "mollie" }), 400, "No connected mollie gateway is set up for this business."],
    ["reader ids that are not a list", () => ({ businessId, gateway: "stripe", readerIds: "R" }), 400, "readerIds must be a list of at most 100 reader ids."],
  ])("%s", async (_, body, status, message) => {
    const { data, error } = await client.functions.invoke("validate-gateway", { body: body() });
    expect(data).toBeNull();
    expect(await failureText(error)).toEqual({ status, error: message });
  });

  it("refuses the public key alone", async () => {
    const { error } = await anonymousClient(gateway).functions.invoke("validate-gateway", { body: { businessId, gateway: "stripe", readerId: "R" } });
    expect(await failureText(error)).toEqual({ status: 401, error: "Sign in to check payment gateways." });
  });

  it("answers an unknown function with 404", async () => {
    const { error } = await client.functions.invoke("no-such-function", { body: {} });
    expect((await failureText(error)).status).toBe(404);
  });
});
