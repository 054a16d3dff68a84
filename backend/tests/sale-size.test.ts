// A sale whose lists are over their bounds is refused by the gateway, with the
// database's own answer, before the database has to read the body.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Queryable } from "../gateway/db";
import { topLevelArrayLengths } from "../gateway/json";
import type { TestGateway } from "../gateway/testing";
import { startGateway, tenant } from "./support";

let gateway: TestGateway;
let a: Awaited<ReturnType<typeof tenant>>;
// Statements that named create_pos_sale, as the gateway handed them to the database.
const saleStatements: string[] = [];

beforeAll(async () => {
  gateway = await startGateway();
  a = await tenant(gateway, "Shop S");
  // Every statement of a caller goes through one of these two.
  const db = gateway.db as unknown as Record<"statementAs" | "transaction", (...args: unknown[]) => Promise<unknown>>;
  const note = (text: unknown) => {
    if (String(text).includes("create_pos_sale")) saleStatements.push(String(text));
  };
  const { statementAs, transaction } = db;
  db.statementAs = (setup, text, params) => {
    note(text);
    return statementAs.call(gateway.db, setup, text, params);
  };
  db.transaction = (setup, work) =>
    transaction.call(gateway.db, setup, (tx: Queryable) =>
      (work as (tx: Queryable) => Promise<unknown>)({
        query: (text, params) => {
          note(text);
          return tx.query(text, params);
        },
        exec: (text) => tx.exec(text),
      }),
    );
}, 180_000);

afterAll(async () => {
  await gateway?.stop();
});

const line = { name: "Tea", quantity: 1, unit_price: 1 };
const payment = { payment_mode: "cash", amount: 0 };

it.each([
  ["1001 lines", Array(1001).fill(line), [], "A sale can have at most 1000 lines; this one has 1001."],
  ["330 000 empty lines", Array(330_000).fill({}), [], "A sale can have at most 1000 lines; this one has 330000."],
  ["101 payments", [line], Array(101).fill(payment), "A sale can have at most 100 payments."],
  ["too many lines and too many payments", Array(1001).fill(line), Array(101).fill(payment), "A sale can have at most 1000 lines; this one has 1001."],
  ["1000 lines and 100 payments", Array(1000).fill(line), Array(100).fill(payment), null],
] as const)("a sale of %s is refused before the database reads it only when over a bound", async (_, items, payments, refusal) => {
  saleStatements.length = 0;
  const { data, error, status } = await a.client.rpc("create_pos_sale", {
    p_business_id: a.business.id,
    p_store_id: a.business.storeId,
    p_items: items,
    p_payments: payments,
    p_total_amount: items.length,
  });
  if (refusal === null) {
    expect(error).toBeNull();
    expect(data.items).toHaveLength(1000);
    expect(saleStatements).toHaveLength(1);
    return;
  }
  expect(status).toBe(400);
  expect(error).toMatchObject({ code: "22023", message: refusal });
  expect(saleStatements).toEqual([]);
});

// The lists are counted in the body's text, before it is parsed: as JSON.parse would count them.
describe("counting the lists of a body without parsing it", () => {
  it.each([
    ["lists of objects and an empty list", '{"p_items":[{},{}],"p_payments":[]}', { p_items: 2, p_payments: 0 }],
    ["nested lists, strings holding commas and brackets, spaces", '{ "p_items" : [ {"a":[1,2,3],"b":"x,y]"} , [1,[2]] , "s\\"]," ] , "n":1, "p_payments":[1]}', { p_items: 3, p_payments: 1 }],
    ["a name given twice: the last counts", '{"p_items":[1],"p_items":[1,2,3]}', { p_items: 3 }],
    ["a name given twice, the last not a list", '{"p_items":[1,2],"p_items":"x"}', {}],
    ["lists below the top level, names as values", '{"x":{"p_items":[1,2]},"k":"p_items","v":["a\\"]",2]}', { v: 2 }],
    ["a body that is a list", "[1,2,3]", {}],
  ])("%s", (_, text, lengths) => {
    expect(Object.fromEntries(topLevelArrayLengths(text))).toEqual(lengths);
    // As parsing counts them.
    const parsed = JSON.parse(text) as Record<string, unknown>;
    const expected = Array.isArray(parsed) ? {} : Object.fromEntries(Object.entries(parsed).flatMap(([key, value]) => (Array.isArray(value) ? [[key, value.length]] : [])));
    expect(lengths).toEqual(expected);
  });
});
