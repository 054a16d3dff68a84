// The backend calls the till devices make, through the real supabase-js client.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { SupabaseClient } from "@supabase/supabase-js";
import type { TestGateway } from "../gateway/testing";
import { startGateway, tenant } from "./support";

let gateway: TestGateway;
let client: SupabaseClient;
let businessId: string;
let storeId: string;
let userId: string;

beforeAll(async () => {
  gateway = await startGateway();
  const a = await tenant(gateway, "Shop A");
  client = a.client;
  businessId = a.business.id;
  storeId = a.business.storeId;
  userId = a.owner.id;
});

afterAll(async () => {
  await gateway?.stop();
});

describe("hardware settings", () => {
  it("reads the settings document of the business as zero-or-one row", async () => {
    const { data, error } = await client.from("businesses").select("settings").eq("id", businessId).maybeSingle();
    expect(error).toBeNull();
    expect(data).toEqual({ settings: { currency_note: "Shop A" } });

    const missing = await client.from("businesses").select("settings").eq("id", "00000000-0000-0000-0000-000000000001").maybeSingle();
    expect(missing).toMatchObject({ data: null, error: null });
  });

  it("replaces only the hardware member and keeps concurrent writes of other members", async () => {
    const writes = Array.from({ length: 12 }, (_, index) =>
      index % 2 === 0
        ? client.rpc("set_business_hardware", { p_business_id: businessId, p_hardware: { paper_width: 58, round: index } })
        : client.rpc("set_business_setting", { p_business_id: businessId, p_key: "customer_display", p_value: { round: index } }),
    );
    const answers = await Promise.all(writes);
    expect(answers.map((answer) => answer.error)).toEqual(Array(12).fill(null));
    expect(answers[0]?.data).toEqual({ paper_width: 58, round: 0 });

    const [row] = await gateway.sql<{ settings: Record<string, unknown> }>("select settings from businesses where id = $1", [businessId]);
    expect(Object.keys(row?.settings ?? {}).sort()).toEqual(["currency_note", "customer_display", "hardware"]);
  });

  it("refuses a hardware value that is not an object", async () => {
    const { error } = await client.rpc("set_business_hardware", { p_business_id: businessId, p_hardware: [1, 2] });
    expect(error).toMatchObject({ code: "22023", message: "Hardware settings must be a JSON object." });
  });

  it("updates a register override by id and business id, and reads it back", async () => {
    const [terminal] = await gateway.sql<{ id: string }>(
      "insert into pos_terminals (business_id, store_id, name) values ($1, $2, 'Front') returning id::text as id",
      [businessId, storeId],
    );
    const updatedAt = new Date().toISOString();
    const config = { print_mode: "device_server", printer_name: "EPSON", paper_width: 80, cash_drawer: true, auto_print: false };
    const update = await client
      .from("pos_terminals")
      .update({ device_config: config, updated_at: updatedAt })
      .eq("id", terminal?.id)
      .eq("business_id", businessId);
    expect(update.error).toBeNull();
    expect(update.status).toBe(204);

    const read = await client.from("pos_terminals").select("name, device_config").eq("id", terminal?.id).eq("business_id", businessId).maybeSingle();
    expect(read.data).toEqual({ name: "Front", device_config: config });
  });
});

describe("print audit, kitchen count, gateways, stores, templates", () => {
  it("inserts one audit row per silent print", async () => {
    const { error, status } = await client.from("print_job_history").insert({
      business_id: businessId,
      printer_id: null,
      invoice_id: null,
      status: "failed",
      template_type: "thermal_80",
      created_by: userId,
    });
    expect(error).toBeNull();
    expect(status).toBe(201);
    const rows = await gateway.sql("select status, template_type, created_by::text as created_by from print_job_history where business_id = $1", [businessId]);
    expect(rows).toEqual([{ status: "failed", template_type: "thermal_80", created_by: userId }]);
  });

  it("counts pending kitchen tickets exactly without reading rows", async () => {
    const other = await gateway.createBusiness({ name: "Elsewhere" });
    await gateway.sql(
      `insert into kitchen_orders (business_id, status) values ($1, 'pending'), ($1, 'pending'), ($1, 'delivered'), ($2, 'pending')`,
      [businessId, other.id],
    );
    const { count, data, error } = await client
      .from("kitchen_orders")
      .select("id", { count: "exact", head: true })
      .eq("business_id", businessId)
      .eq("status", "pending");
    expect(error).toBeNull();
    expect(data).toBeNull();
    expect(count).toBe(2);
  });

  it("reads active connected gateways, stores and thermal templates of the business", async () => {
    await gateway.sql(
      `insert into payment_gateway_configs (business_id, gateway_name, config, is_active, is_test_mode, status) values
         ($1, 'stripe', '{"terminalReaderId":"R"}', true, true, 'connected'),
         ($1, 'square', '{}', false, false, 'connected')`,
      [businessId],
    );
    const gateways = await client
      .from("payment_gateway_configs")
      .select("gateway_name, public_config, is_active, is_test_mode, status")
      .eq("business_id", businessId)
      .eq("is_active", true)
      .eq("status", "connected");
    expect(gateways.data).toEqual([
      {
        gateway_name: "stripe",
        public_config: { terminalReaderId: "R", terminalReaders: null, terminalLocationId: null, publishableKey: null },
        is_active: true,
        is_test_mode: true,
        status: "connected",
      },
    ]);

    const stores = await client.from("stores").select("id, name").eq("business_id", businessId);
    expect(stores.data).toEqual([{ id: storeId, name: "Main Store" }]);

    await gateway.sql(
      `insert into app_invoice_templates (business_id, template_name, template_type, template_config, layout_config, is_default)
       values ($1, 'Narrow', 'thermal_receipt', '{"paper_width":"58mm"}', '{"show_sku":true}', true)`,
      [businessId],
    );
    const templates = await client
      .from("app_invoice_templates")
      .select("template_name, template_config, layout_config, is_default")
      .eq("template_type", "thermal_receipt");
    expect(templates.data).toEqual([
      { template_name: "Narrow", template_config: { paper_width: "58mm" }, layout_config: { show_sku: true }, is_default: true },
    ]);
  });

  it("answers the object media type only for exactly one row", async () => {
    await gateway.sql("insert into stores (business_id, name) values ($1, 'Second')", [businessId]);
    const many = await client.from("stores").select("id").eq("business_id", businessId).single();
    expect(many.status).toBe(406);
    expect(many.error).toMatchObject({ code: "PGRST116", details: "The result contains 2 rows" });

    const none = await client.from("stores").select("id").eq("name", "No such store").single();
    expect(none.error).toMatchObject({ code: "PGRST116", details: "The result contains 0 rows" });

    const one = await client.from("stores").select("name").eq("name", "Second").single();
    expect(one.data).toEqual({ name: "Second" });
  });

  const ONE_OBJECT = "application/vnd.pgrst.object+json";
  const saleBody = () => ({ p_business_id: businessId, p_store_id: storeId, p_items: [{ name: "Tea", quantity: 1, unit_price: 2 }], p_total_amount: 2 });
  it.each([
    ["an update of every register refused for not being one object", "PATCH", "pos_terminals", { device_config: { paper_width: 58 } }, "return=representation", ONE_OBJECT, 406],
    ["an update of every register refused for not being one object, answered minimally", "PATCH", "pos_terminals", { device_config: { paper_width: 58 } }, "return=minimal", ONE_OBJECT, 406],
    ["an insert of two audit rows refused for not being one object", "POST", "print_job_history", [{ status: "success" }, { status: "failed" }], "return=representation", ONE_OBJECT, 406],
    ["an insert of two audit rows refused for not being one object, answered minimally", "POST", "print_job_history", [{ status: "success" }, { status: "failed" }], "return=minimal", ONE_OBJECT, 406],
    ["an insert asked to be rolled back", "POST", "print_job_history", [{ status: "success" }], "return=representation,tx=rollback", "application/json", 201],
    ["an update asked to be rolled back", "PATCH", "pos_terminals", { device_config: { paper_width: 58 } }, "tx=rollback", "application/json", 204],
    ["a sale asked to be rolled back", "POST", "rpc/create_pos_sale", saleBody, "tx=rollback", "application/json", 200],
  ])("keeps nothing of %s", async (_, method, table, body, prefer, accept, status) => {
    await gateway.sql("insert into pos_terminals (business_id, name) values ($1, 'Extra'), ($1, 'Extra 2')", [businessId]);
    const snapshot = () =>
      gateway.sql(
        `select (select json_agg(device_config order by id) from pos_terminals where business_id = $1) as registers,
                (select count(*)::int from print_job_history where business_id = $1) as audit,
                (select count(*)::int from invoices where business_id = $1) as sales`,
        [businessId],
      );
    const before = await snapshot();
    const { data } = await client.auth.getSession();
    const given = typeof body === "function" ? body() : body;
    const rows = Array.isArray(given) ? given.map((row) => ({ ...row, business_id: businessId })) : given;
    const response = await fetch(`${gateway.url}/rest/v1/${table}${method === "PATCH" ? `?business_id=eq.${businessId}` : ""}`, {
      method,
      headers: {
        apikey: gateway.anonKey,
        authorization: `Bearer ${data.session?.access_token}`,
        "content-type": "application/json",
        accept,
        prefer,
      },
      body: JSON.stringify(rows),
    });
    expect(response.status).toBe(status);
    if (status === 406) expect(await response.json()).toMatchObject({ code: "PGRST116" });
    expect(await snapshot()).toEqual(before);
  });

  it("keeps a single-row update asked for as one object", async () => {
    const [till] = await gateway.sql<{ id: string }>("insert into pos_terminals (business_id, name) values ($1, 'Lone') returning id::text as id", [businessId]);
    const { data, error, status } = await client
      .from("pos_terminals")
      .update({ device_config: { paper_width: 58 } })
      .eq("id", till?.id)
      .select("name, device_config")
      .single();
    expect(error).toBeNull();
    expect(status).toBe(200);
    expect(data).toEqual({ name: "Lone", device_config: { paper_width: 58 } });
    const [row] = await gateway.sql("select device_config from pos_terminals where id = $1", [till?.id]);
    expect(row).toEqual({ device_config: { paper_width: 58 } });
  });

  it("returns inserted rows as a representation with the chosen columns", async () => {
    const { data, error } = await client
      .from("print_job_history")
      .insert({ business_id: businessId, status: "success", template_type: "thermal_58" })
      .select("template_type, status")
      .single();
    expect(error).toBeNull();
    expect(data).toEqual({ template_type: "thermal_58", status: "success" });
  });
});
