// A user of business A reaches no row of business B through any endpoint, and the
// public key alone reaches no row at all.
import { randomUUID } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { SupabaseClient } from "@supabase/supabase-js";
import type { TestGateway } from "../gateway/testing";
import { anonymousClient, startGateway, tenant } from "./support";

let gateway: TestGateway;
let clientA: SupabaseClient;
let businessA: { id: string; storeId: string };
let businessB: { id: string; storeId: string };
let terminalB: string;

// Every table with rows of both businesses, filled in beforeAll, with the columns a
// caller may read ("*": all of them).
const TABLES: [string, string][] = [
  ["businesses", "*"],
  ["user_profiles", "*"],
  ["stores", "*"],
  ["pos_terminals", "*"],
  ["print_job_history", "*"],
  ["kitchen_orders", "*"],
  ["payment_gateway_configs", "id, business_id, gateway_name, public_config, is_active, is_test_mode, status, created_at, updated_at"],
  ["card_readers", "*"],
  ["app_invoice_templates", "*"],
  ["invoices", "*"],
  ["invoice_items", "*"],
];

beforeAll(async () => {
  gateway = await startGateway();
  const a = await tenant(gateway, "Shop A");
  const b = await tenant(gateway, "Shop B");
  clientA = a.client;
  businessA = a.business;
  businessB = b.business;
  for (const { business, client } of [a, b]) {
    await gateway.sql("insert into pos_terminals (business_id, name, device_config) values ($1, 'Till', '{}')", [business.id]);
    await gateway.sql("insert into print_job_history (business_id, status) values ($1, 'success')", [business.id]);
    await gateway.sql("insert into kitchen_orders (business_id) values ($1)", [business.id]);
    await gateway.sql("insert into payment_gateway_configs (business_id, gateway_name) values ($1, 'stripe')", [business.id]);
    await gateway.sql("insert into card_readers (business_id, gateway, reader_id) values ($1, 'stripe', 'R1')", [business.id]);
    await gateway.sql(
      "insert into app_invoice_templates (business_id, template_name, template_type) values ($1, 'T', 'thermal_receipt')",
      [business.id],
    );
    const sale = await client.rpc("create_pos_sale", {
      p_business_id: business.id,
      p_store_id: business.storeId,
      p_items: [{ name: "Tea", quantity: 1, unit_price: 2 }],
      p_total_amount: 2,
    });
    expect(sale.error).toBeNull();
  }
  const [row] = await gateway.sql<{ id: string }>("select id::text as id from pos_terminals where business_id = $1", [businessB.id]);
  terminalB = (row as { id: string }).id;
});

afterAll(async () => {
  await gateway?.stop();
});

describe("reads", () => {
  it.each(TABLES)("%s shows a signed-in user only rows of their own business", async (table, columns) => {
    const { data, error } = await clientA.from(table).select(columns);
    expect(error).toBeNull();
    expect(data?.length).toBeGreaterThan(0);
    for (const row of data as unknown as Record<string, unknown>[]) {
      expect(row.business_id ?? row.id).toBe(businessA.id);
    }
  });

  it.each(TABLES)("%s shows the public key alone nothing", async (table, columns) => {
    const { data, error } = await anonymousClient(gateway).from(table).select(columns);
    expect(error).toBeNull();
    expect(data).toEqual([]);
  });

  it("carries no caller's rights over to the next caller on the same connection", async () => {
    const anonymous = anonymousClient(gateway);
    for (let round = 0; round < 15; round += 1) {
      const [own, none] = await Promise.all([
        clientA.from("businesses").select("id"),
        anonymous.from("businesses").select("id"),
      ]);
      expect(own.data).toEqual([{ id: businessA.id }]);
      expect(none.data).toEqual([]);
      const anonymousWrite = await anonymous.rpc("set_business_setting", { p_business_id: businessA.id, p_key: "x", p_value: round });
      expect(anonymousWrite.error).toMatchObject({ code: "42501" });
    }
  });

  it("runs the backend's own statements as itself again after a caller's", async () => {
    const [owner] = await gateway.sql<{ name: string }>("select current_user as name");
    for (let round = 0; round < 5; round += 1) {
      const [read, own] = await Promise.all([
        clientA.from("stores").select("id"),
        gateway.sql<{ name: string; claims: string | null }>(
          "select current_user as name, nullif(current_setting('request.jwt.claims', true), '') as claims",
        ),
      ]);
      expect(read.error).toBeNull();
      expect(own).toEqual([{ name: owner?.name, claims: null }]);
    }
  });

  it("hides rows of another business even when asked for them by id", async () => {
    const { data } = await clientA.from("businesses").select("settings").eq("id", businessB.id).maybeSingle();
    expect(data).toBeNull();
    const counted = await clientA.from("kitchen_orders").select("id", { count: "exact", head: true }).eq("business_id", businessB.id);
    expect(counted.count).toBe(0);
  });
});

describe("writes", () => {
  it("updates no row of another business", async () => {
    const { data, error } = await clientA
      .from("pos_terminals")
      .update({ device_config: { print_mode: "device_server" } })
      .eq("id", terminalB)
      .select();
    expect(error).toBeNull();
    expect(data).toEqual([]);
    const [row] = await gateway.sql("select device_config from pos_terminals where id = $1", [terminalB]);
    expect(row).toEqual({ device_config: {} });
  });

  it("cannot move its own row into another business", async () => {
    const { error } = await clientA.from("stores").update({ business_id: businessB.id }).eq("id", businessA.storeId);
    expect(error).toMatchObject({ code: "42501" });
    const [row] = await gateway.sql("select business_id::text as business_id from stores where id = $1", [businessA.storeId]);
    expect(row).toEqual({ business_id: businessA.id });
  });

  it.each([
    ["print_job_history", { status: "success" }],
    ["kitchen_orders", { status: "pending" }],
    ["stores", { name: "Sneaky" }],
    ["pos_terminals", { name: "Sneaky" }],
  ])("refuses an insert into %s for another business", async (table, values) => {
    const before = await gateway.sql<{ n: number }>(`select count(*)::int as n from ${table} where business_id = $1`, [businessB.id]);
    const { error, status } = await clientA.from(table).insert({ ...values, business_id: businessB.id });
    expect(status).toBe(403);
    expect(error).toMatchObject({ code: "42501" });
    const after = await gateway.sql<{ n: number }>(`select count(*)::int as n from ${table} where business_id = $1`, [businessB.id]);
    expect(after).toEqual(before);
  });

  // Registers and kitchen tickets are written by the backend itself; their store
  // reference holds for every writer.
  const refusal = (text: string, params: unknown[]) =>
    gateway.sql(text, params).then(
      () => ({ code: "none", message: "written" }),
      (error: { code?: string; message?: string }) => ({ code: error.code, message: error.message }),
    );

  it.each([
    ["pos_terminals", "insert into pos_terminals (business_id, store_id, name) values ($1, $2, 'Till')"],
    ["kitchen_orders", "insert into kitchen_orders (business_id, store_id) values ($1, $2)"],
  ])("refuses a row of %s naming another business's store exactly as one naming no store", async (table, insert) => {
    const count = () => gateway.sql(`select count(*)::int as n from ${table} where business_id = $1`, [businessA.id]);
    const before = await count();
    const foreign = await refusal(insert, [businessA.id, businessB.storeId]);
    expect(foreign).toMatchObject({ code: "23503" });
    expect(await refusal(insert, [businessA.id, randomUUID()])).toEqual(foreign);
    expect(await count()).toEqual(before);
  });

  it("refuses to point a register of its own at another business's store", async () => {
    const [till] = await gateway.sql<{ id: string }>(
      "insert into pos_terminals (business_id, store_id, name) values ($1, $2, 'Own till') returning id::text as id",
      [businessA.id, businessA.storeId],
    );
    const move = (storeId: string) => refusal("update pos_terminals set store_id = $1 where id = $2", [storeId, till?.id]);
    const foreign = await move(businessB.storeId);
    expect(foreign).toMatchObject({ code: "23503" });
    expect(await move(randomUUID())).toEqual(foreign);
    const [row] = await gateway.sql("select store_id::text as store_id from pos_terminals where id = $1", [till?.id]);
    expect(row).toEqual({ store_id: businessA.storeId });
  });

  // The page reads these tables, inserts only the print audit and changes only a
  // register's override; nothing else is written through the REST interface.
  it.each([
    ["rewriting a print audit row", "PATCH", "print_job_history", { status: "failed" }, 403],
    ["deleting a print audit row", "DELETE", "print_job_history", null, 405],
    ["renaming a store", "PATCH", "stores", { name: "Renamed" }, 403],
    ["adding a store", "POST", "stores", { name: "New" }, 403],
    ["changing a kitchen ticket", "PATCH", "kitchen_orders", { status: "delivered" }, 403],
    ["adding a kitchen ticket", "POST", "kitchen_orders", { status: "pending" }, 403],
    ["changing a receipt template", "PATCH", "app_invoice_templates", { template_html: "<p>x</p>" }, 403],
    ["adding a receipt template", "POST", "app_invoice_templates", { template_name: "T2", template_type: "thermal_receipt" }, 403],
    ["changing a card reader", "PATCH", "card_readers", { status: "offline" }, 403],
    ["renaming a register", "PATCH", "pos_terminals", { name: "Renamed" }, 403],
    ["adding a register", "POST", "pos_terminals", { name: "New" }, 403],
    ["changing a payment gateway", "PATCH", "payment_gateway_configs", { config: { secretKey: "sk_x" } }, 403],
    ["adding a payment gateway", "POST", "payment_gateway_configs", { gateway_name: "square" }, 403],
  ])("refuses %s and keeps the rows as they were", async (_, method, table, body, status) => {
    const rows = () => gateway.sql(`select to_jsonb(t) as row from ${table} as t where business_id = $1 order by id`, [businessA.id]);
    const before = await rows();
    const token = (await clientA.auth.getSession()).data.session?.access_token;
    const response = await fetch(`${gateway.url}/rest/v1/${table}?business_id=eq.${businessA.id}`, {
      method,
      headers: { apikey: gateway.anonKey, authorization: `Bearer ${token}`, "content-type": "application/json", prefer: "return=representation" },
      body: body === null ? undefined : JSON.stringify(method === "POST" ? { ...body, business_id: businessA.id } : body),
    });
    expect(response.status).toBe(status);
    expect(await response.json()).toMatchObject({ code: status === 403 ? "42501" : "PGRST117" });
    expect(await rows()).toEqual(before);
  });

  it("refuses the public key alone any insert", async () => {
    const { error, status } = await anonymousClient(gateway).from("print_job_history").insert({ business_id: businessA.id, status: "success" });
    expect(status).toBe(401);
    expect(error).toMatchObject({ code: "42501" });
  });

  it.each([
    ["set_business_hardware", () => ({ p_business_id: businessB.id, p_hardware: { paper_width: 58 } }), "P0002"],
    ["set_business_setting", () => ({ p_business_id: businessB.id, p_key: "x", p_value: 1 }), "P0002"],
    [
      "create_pos_sale",
      () => ({ p_business_id: businessB.id, p_store_id: businessB.storeId, p_items: [{ name: "X", quantity: 1, unit_price: 1 }], p_total_amount: 1 }),
      "42501",
    ],
  ])("%s refuses another business and changes nothing", async (procedure, args, code) => {
    const before = await gateway.sql("select settings, (select count(*)::int from invoices where business_id = $1) as sales from businesses where id = $1", [businessB.id]);
    const { error } = await clientA.rpc(procedure, args());
    expect(error).toMatchObject({ code });
    const after = await gateway.sql("select settings, (select count(*)::int from invoices where business_id = $1) as sales from businesses where id = $1", [businessB.id]);
    expect(after).toEqual(before);
  });

  it("keeps a user from raising their own role", async () => {
    const { data: session } = await clientA.auth.getSession();
    const { error } = await clientA.from("user_profiles").update({ role: "super_admin" }).eq("id", session.session?.user.id);
    expect(error).toMatchObject({ code: "42501" });
  });
});

describe("names that are not in the schema", () => {
  it.each([
    ["a select column", "/rest/v1/stores?select=id,nope", 400, "42703"],
    ["a filter column", "/rest/v1/stores?select=id&nope=eq.1", 400, "42703"],
    ["an order column", "/rest/v1/stores?select=id&order=nope.asc", 400, "42703"],
    ["a select with SQL in it", `/rest/v1/stores?select=${encodeURIComponent('id,name");drop table stores;--')}`, 400, "PGRST100"],
    ["a quoted select name with SQL in it", `/rest/v1/stores?select=${encodeURIComponent('"name"" from stores; --"')}`, 400, "42703"],
    ["a filter name with SQL in it", `/rest/v1/stores?${encodeURIComponent("id=id or true--")}=eq.1`, 400, "42703"],
    ["an embedded select", "/rest/v1/stores?select=id,businesses(name)", 400, "PGRST100"],
    ["an unknown operator", "/rest/v1/stores?select=id&name=sql.1", 400, "PGRST100"],
    ["an internal table", "/rest/v1/korvane.invoice_counters?select=*", 404, "PGRST205"],
  ])("refuses %s", async (_, path, status, code) => {
    const token = (await clientA.auth.getSession()).data.session?.access_token;
    const response = await fetch(`${gateway.url}${path}`, { headers: { apikey: gateway.anonKey, authorization: `Bearer ${token}` } });
    expect(response.status).toBe(status);
    expect(await response.json()).toMatchObject({ code });
    const [still] = await gateway.sql<{ n: number }>("select count(*)::int as n from stores");
    expect(still?.n).toBeGreaterThan(0);
  });

  it("refuses an insert naming an unknown column", async () => {
    const { error, status } = await clientA.from("kitchen_orders").insert({ business_id: businessA.id, "status\" text); --": 1 });
    expect(status).toBe(400);
    expect(error).toMatchObject({ code: "PGRST204" });
  });

  it("treats a filter value as data, never as SQL", async () => {
    const { data, error } = await clientA.from("stores").select("id").eq("name", "x' or '1'='1");
    expect(error).toBeNull();
    expect(data).toEqual([]);
  });
});

describe("a payment gateway's secrets", () => {
  const SECRET = "sk_live_TOPSECRET_4242";
  const publicPart = { terminalReaderId: "tmr_1", terminalReaders: { [randomUUID()]: "tmr_2" }, terminalLocationId: "loc_1", publishableKey: "pk_live_1" };

  beforeAll(async () => {
    await gateway.sql("update payment_gateway_configs set config = $1, status = 'connected', is_active = true where business_id = $2", [
      JSON.stringify({ ...publicPart, secretKey: SECRET, webhookSecret: `whsec_${SECRET}` }),
      businessA.id,
    ]);
  });

  const table = "/rest/v1/payment_gateway_configs";
  it.each([
    ["every column", "GET", `${table}?select=*`, 403],
    ["the whole configuration", "GET", `${table}?select=gateway_name,config`, 403],
    ["a filter on the configuration", "GET", `${table}?select=id&config=like.*TOPSECRET*`, 403],
    ["a count filtered on the configuration", "HEAD", `${table}?select=id&config=like.*TOPSECRET*`, 403],
    ["an order by the configuration", "GET", `${table}?select=id&order=config`, 403],
    ["the public part", "GET", `${table}?select=gateway_name,public_config`, 200],
    ["the gateway check", "POST", "/functions/v1/validate-gateway", 200],
  ])("stay out of %s", async (_, method, path, status) => {
    const token = (await clientA.auth.getSession()).data.session?.access_token;
    const response = await fetch(`${gateway.url}${path}`, {
      method,
      headers: { apikey: gateway.anonKey, authorization: `Bearer ${token}`, "content-type": "application/json", prefer: "count=exact" },
      body: method === "POST" ? JSON.stringify({ businessId: businessA.id, gateway: "stripe", readerIds: ["tmr_1", "tmr_2"] }) : undefined,
    });
    expect(response.status).toBe(status);
    const text = await response.text();
    expect(text).not.toContain("TOPSECRET");
    if (path.endsWith("public_config")) expect(JSON.parse(text)).toEqual([{ gateway_name: "stripe", public_config: publicPart }]);
  });

  it("stay out of every procedure a caller may run", async () => {
    const readers = await gateway.sql<{ name: string }>(
      `select p.proname as name from pg_proc p join pg_namespace n on n.oid = p.pronamespace
        where n.nspname = 'public' and p.prosrc ilike '%payment_gateway_configs%'
          and (has_function_privilege('authenticated', p.oid, 'execute') or has_function_privilege('anon', p.oid, 'execute'))`,
    );
    expect(readers).toEqual([]);
  });
});
