// What the database records itself, whatever a caller sends: who wrote a print audit
// row and when, an audit row's invoice of its own business only, and the time of every
// update.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { TestGateway } from "../gateway/testing";
import { signedInClient, startGateway, tenant } from "./support";

let gateway: TestGateway;
let a: Awaited<ReturnType<typeof tenant>>;
let b: Awaited<ReturnType<typeof tenant>>;
let ownInvoice = "";
let foreignInvoice = "";
let registerId = "";

async function sellOne(shop: typeof a): Promise<string> {
  const { data, error } = await shop.client.rpc("create_pos_sale", {
    p_business_id: shop.business.id,
    p_store_id: shop.business.storeId,
    p_items: [{ name: "Tea", quantity: 1, unit_price: 2 }],
    p_total_amount: 2,
  });
  if (error) throw new Error(error.message);
  return data.id;
}

beforeAll(async () => {
  gateway = await startGateway();
  a = await tenant(gateway, "Shop A");
  b = await tenant(gateway, "Shop B");
  ownInvoice = await sellOne(a);
  foreignInvoice = await sellOne(b);
  const [register] = await gateway.sql<{ id: string }>("insert into pos_terminals (business_id, name) values ($1, 'Till') returning id::text as id", [a.business.id]);
  registerId = register!.id;
});

afterAll(async () => {
  await gateway?.stop();
});

const withinSeconds = (stored: Date | undefined, seconds = 10) => Math.abs((stored?.getTime() ?? 0) - Date.now()) < seconds * 1000;

describe("print audit rows", () => {
  it("record the caller and the time of the insert, whatever the row says", async () => {
    const colleague = await gateway.createUser({ businessId: a.business.id, role: "staff" });
    const sent = [
      { business_id: a.business.id, status: "success", template_type: "thermal_80", created_by: a.owner.id, invoice_id: ownInvoice },
      { business_id: a.business.id, status: "success", template_type: "thermal_80", created_by: colleague.id, created_at: "2001-01-01T00:00:00Z" },
      { business_id: a.business.id, status: "failed", template_type: "thermal_58", created_by: null, created_at: "infinity" },
    ];
    for (const row of sent) {
      const { error, status } = await a.client.from("print_job_history").insert(row);
      expect({ error, status }).toEqual({ error: null, status: 201 });
    }
    const rows = await gateway.sql<{ created_by: string; created_at: Date; invoice_id: string | null }>(
      "select created_by::text as created_by, created_at, invoice_id::text as invoice_id from print_job_history where business_id = $1 order by template_type desc, status desc",
      [a.business.id],
    );
    expect(rows.map((row) => ({ created_by: row.created_by, invoice_id: row.invoice_id, recent: withinSeconds(row.created_at) }))).toEqual([
      { created_by: a.owner.id, invoice_id: ownInvoice, recent: true },
      { created_by: a.owner.id, invoice_id: null, recent: true },
      { created_by: a.owner.id, invoice_id: null, recent: true },
    ]);

    // The colleague's own insert records the colleague.
    const other = await signedInClient(gateway, colleague);
    await other.from("print_job_history").insert({ business_id: a.business.id, status: "success", template_type: "colleague", created_by: a.owner.id });
    const [theirs] = await gateway.sql<{ created_by: string }>("select created_by::text as created_by from print_job_history where template_type = 'colleague'");
    expect(theirs?.created_by).toBe(colleague.id);
  });

  it.each([
    ["an invoice that does not exist", () => "00000000-0000-4000-8000-0000000000aa"],
    ["an invoice of another business", () => foreignInvoice],
  ])("refuse %s with the same answer", async (_, invoice) => {
    const count = async () => (await gateway.sql<{ n: number }>("select count(*)::int as n from print_job_history"))[0]?.n;
    const before = await count();
    const { error, status } = await a.client.from("print_job_history").insert({ business_id: a.business.id, status: "success", invoice_id: invoice() });
    expect({ status, code: error?.code, message: error?.message }).toEqual({ status: 400, code: "22023", message: "Invoice not found." });
    expect(await count()).toBe(before);
  });

  // The answer to a row of another business must not tell whether that business has
  // the invoice the row names.
  it("refuse a row of another business alike, whether or not its invoice exists there", async () => {
    const count = async () => (await gateway.sql<{ n: number }>("select count(*)::int as n from print_job_history"))[0]?.n;
    const before = await count();
    const answers = [];
    for (const invoice of [foreignInvoice, "00000000-0000-4000-8000-0000000000aa", ownInvoice, null]) {
      const { error, status } = await a.client.from("print_job_history").insert({ business_id: b.business.id, status: "success", invoice_id: invoice });
      answers.push({ status, error });
    }
    expect(answers[0]).toMatchObject({ status: 403, error: { code: "42501" } });
    expect(answers).toEqual(Array(4).fill(answers[0]));
    expect(await count()).toBe(before);
  });
});

describe("updated_at", () => {
  it.each([
    ["of a register's override", "pos_terminals", () => registerId, { device_config: { paper_width: 58 } }],
    ["of the business", "businesses", () => a.business.id, { name: "Shop A" }],
    ["of the caller's profile", "user_profiles", () => a.owner.id, { full_name: "Owner A" }],
  ])("is the time of the update %s, whatever the caller sends", async (_, table, id, change) => {
    for (const sent of ["infinity", "2001-01-01T00:00:00Z", "2999-01-01T00:00:00Z"]) {
      const { error, status } = await a.client.from(table).update({ ...change, updated_at: sent }).eq("id", id());
      expect({ error, status }).toEqual({ error: null, status: 204 });
      const [row] = await gateway.sql<{ updated_at: Date }>(`select updated_at from ${table} where id = $1`, [id()]);
      expect({ sent, recent: withinSeconds(row?.updated_at) }).toEqual({ sent, recent: true });
    }
  });
});
