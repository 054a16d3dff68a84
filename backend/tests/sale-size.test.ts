// A sale whose lists are over their bounds is refused by the gateway, with the
// database's own answer, before the database has to read the body.
import { afterAll, beforeAll, expect, it } from "vitest";
import type { Queryable } from "../gateway/db";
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
