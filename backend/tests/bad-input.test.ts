// Malformed requests get a clear error and change nothing.
import { randomBytes } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { SignJWT } from "jose";
import { fromDatabaseError } from "../gateway/errors";
import type { TestGateway } from "../gateway/testing";
import { accessToken, startGateway, tenant } from "./support";

let gateway: TestGateway;
let token: string;
let businessId: string;
let userId: string;
let storeId: string;
let registerId: string;

beforeAll(async () => {
  gateway = await startGateway();
  const a = await tenant(gateway, "Shop A");
  token = await accessToken(a.client);
  businessId = a.business.id;
  userId = a.owner.id;
  storeId = a.business.storeId;
  const [register] = await gateway.sql<{ id: string }>("insert into pos_terminals (business_id, name) values ($1, 'Till') returning id::text as id", [businessId]);
  registerId = register!.id;
});

afterAll(async () => {
  await gateway?.stop();
});

async function auditRows(): Promise<number> {
  const [row] = await gateway.sql<{ n: number }>("select count(*)::int as n from print_job_history");
  return row?.n ?? -1;
}

function signed(claims: Record<string, unknown>, secret: string, expiresAt: number) {
  return new SignJWT(claims)
    .setProtectedHeader({ alg: "HS256" })
    .setSubject(userId)
    .setAudience("authenticated")
    .setIssuer("korvane-local")
    .setIssuedAt(expiresAt - 3600)
    .setExpirationTime(expiresAt)
    .sign(new TextEncoder().encode(secret));
}

describe("requests that are refused", () => {
  const auditBody = () => JSON.stringify({ business_id: businessId, status: "success" });
  const now = () => Math.floor(Date.now() / 1000);

  it.each([
    ["malformed JSON", () => ({ body: '{"business_id": ', auth: token }), 400, "PGRST102", "Empty or invalid json"],
    ["a JSON text that is not a row", () => ({ body: '"hello"', auth: token }), 400, "PGRST102", "Empty or invalid json"],
    ["an oversized body", () => ({ body: JSON.stringify({ business_id: businessId, status: "success", template_type: "x".repeat(1_100_000) }), auth: token }), 413, "PGRST413", "Request body too large"],
    ["a token that is not a JWT", () => ({ body: auditBody(), auth: "not-a-token" }), 401, "PGRST301", "Invalid JWT"],
  ])("%s", async (_, request, status, code, message) => {
    const before = await auditRows();
    const { body, auth } = request();
    const response = await fetch(`${gateway.url}/rest/v1/print_job_history`, {
      method: "POST",
      headers: { apikey: gateway.anonKey, authorization: `Bearer ${auth}`, "content-type": "application/json" },
      body,
    });
    expect(response.status).toBe(status);
    expect(await response.json()).toMatchObject({ code, message });
    expect(await auditRows()).toBe(before);
  });

  it.each([
    ["an expired token", async () => signed({ role: "authenticated", session_id: "s" }, gateway.jwtSecret, now() - 10), "PGRST303", "JWT expired"],
    ["a token signed with another secret", async () => signed({ role: "authenticated", session_id: "s" }, "x".repeat(64), now() + 600), "PGRST301", "Invalid JWT"],
    ["a token claiming a database role", async () => signed({ role: "postgres", session_id: "s" }, gateway.jwtSecret, now() + 600), "PGRST301", "JWT claims are not valid"],
  ])("%s", async (_, makeToken, code, message) => {
    const before = await auditRows();
    const response = await fetch(`${gateway.url}/rest/v1/print_job_history`, {
      method: "POST",
      headers: { apikey: gateway.anonKey, authorization: `Bearer ${await makeToken()}`, "content-type": "application/json" },
      body: auditBody(),
    });
    expect(response.status).toBe(401);
    expect(await response.json()).toMatchObject({ code, message });
    expect(await auditRows()).toBe(before);
  });

  it.each([
    ["no public key", {}, "No API key found in request"],
    ["a wrong public key", { apikey: "sb_publishable_someone_else" }, "Invalid API key"],
  ])("%s", async (_, headers, message) => {
    const response = await fetch(`${gateway.url}/rest/v1/stores?select=id`, { headers });
    expect(response.status).toBe(401);
    expect(await response.json()).toMatchObject({ message });
  });

  const deepText = (depth: number) => `{"a":${"[".repeat(depth)}${"]".repeat(depth)}}`;

  it.each([
    ["a register override 5 000 deep", "/rest/v1/pos_terminals", () => `{"business_id":"${businessId}","name":"Deep","device_config":${deepText(5_000)}}`, false],
    ["an insert 200 000 deep", "/rest/v1/pos_terminals", () => `[{"business_id":"${businessId}","name":"Deep","device_config":${deepText(200_000)}}]`, false],
    ["hardware settings 100 000 deep", "/rest/v1/rpc/set_business_hardware", () => `{"p_business_id":"${businessId}","p_hardware":${deepText(100_000)}}`, false],
    // The body, the hardware object and 98 or 99 arrays.
    ["a body exactly 100 deep", "/rest/v1/rpc/set_business_hardware", () => `{"p_business_id":"${businessId}","p_hardware":${deepText(98)}}`, true],
    ["a body 101 deep", "/rest/v1/rpc/set_business_hardware", () => `{"p_business_id":"${businessId}","p_hardware":${deepText(99)}}`, false],
    // An escaped quote does not end the text: the brackets after it are text, not nesting.
    ["brackets after an escaped quote in a text", "/rest/v1/rpc/set_business_hardware", () => `{"p_business_id":"${businessId}","p_hardware":{"note":"a \\"${"[".repeat(150)}"}}`, true],
  ])("JSON nested too deep: %s", async (_, path, body, taken) => {
    const before = await gateway.sql("select settings, (select count(*)::int from pos_terminals) as tills from businesses where id = $1", [businessId]);
    const response = await fetch(`${gateway.url}${path}`, {
      method: "POST",
      headers: { apikey: gateway.anonKey, authorization: `Bearer ${token}`, "content-type": "application/json" },
      body: body(),
    });
    if (taken) {
      expect(response.status).toBe(200);
      const [after] = await gateway.sql<{ settings: { hardware: unknown } }>("select settings from businesses where id = $1", [businessId]);
      expect(after?.settings.hardware).toEqual((JSON.parse(body()) as { p_hardware: unknown }).p_hardware);
      return;
    }
    expect(response.status).toBe(400);
    expect(await response.json()).toMatchObject({ code: "PGRST102", details: "JSON is nested more than 100 levels deep" });
    expect(await gateway.sql("select settings, (select count(*)::int from pos_terminals) as tills from businesses where id = $1", [businessId])).toEqual(before);
  });

  it("JSON nested too deep in a filter value or a function body, and serves on after", async () => {
    const headers = { apikey: gateway.anonKey, authorization: `Bearer ${token}` };
    const filtered = await fetch(`${gateway.url}/rest/v1/pos_terminals?select=id&device_config=eq.${"[".repeat(3_000)}${"]".repeat(3_000)}`, { headers });
    expect(filtered.status).toBe(400);
    expect(await filtered.json()).toMatchObject({ code: "PGRST100", details: "JSON is nested more than 100 levels deep" });
    const invoked = await fetch(`${gateway.url}/functions/v1/validate-gateway`, {
      method: "POST",
      headers: { ...headers, "content-type": "application/json" },
      body: `{"businessId":"${businessId}","gateway":"stripe","readerIds":${deepText(50_000)}}`,
    });
    expect(invoked.status).toBe(400);
    expect(await invoked.json()).toMatchObject({ success: false, error: "JSON is nested more than 100 levels deep." });
    const fine = await fetch(`${gateway.url}/rest/v1/businesses?select=name&id=eq.${businessId}`, { headers });
    expect(await fine.json()).toEqual([{ name: "Shop A" }]);
  });

  // Every one is answered as an amount too large for its column is: 400, 22003.
  const saleText = (total: string, line: string, extra = "") =>
    `{"p_business_id":"${businessId}","p_store_id":"${storeId}","p_total_amount":${total},"p_items":[{"name":"Tea","quantity":1,"unit_price":2},${line}]${extra}}`;
  const shiftText = (cash: string) => `{"p_business_id":"${businessId}","p_terminal_id":"${registerId}","p_opening_cash":${cash}}`;
  it.each([
    ["opening cash NaN", "open_pos_session", () => shiftText('"NaN"')],
    ["opening cash Infinity", "open_pos_session", () => shiftText('"Infinity"')],
    ["opening cash -Infinity", "open_pos_session", () => shiftText('"-Infinity"')],
    ["opening cash too large for JSON", "open_pos_session", () => shiftText("1e999")],
    ["a sale total NaN", "create_pos_sale", () => saleText('"NaN"', '{"name":"B","quantity":1,"unit_price":1}')],
    ["a sale total too large for JSON", "create_pos_sale", () => saleText("1e400", '{"name":"B","quantity":1,"unit_price":1}')],
    ["a sale total beyond the column", "create_pos_sale", () => saleText("1e20", '{"name":"B","quantity":1,"unit_price":1}')],
    ["a subtotal NaN", "create_pos_sale", () => saleText("2", '{"name":"B","quantity":1,"unit_price":1}', ',"p_subtotal":"NaN"')],
    ["a discount -Infinity", "create_pos_sale", () => saleText("2", '{"name":"B","quantity":1,"unit_price":1}', ',"p_discount_amount":"-Infinity"')],
    ["a tax NaN", "create_pos_sale", () => saleText("2", '{"name":"B","quantity":1,"unit_price":1}', ',"p_tax_amount":"NaN"')],
    ["a line quantity NaN", "create_pos_sale", () => saleText("2", '{"name":"B","quantity":"NaN","unit_price":1}')],
    ["a line quantity too large for JSON", "create_pos_sale", () => saleText("2", '{"name":"B","quantity":1e999,"unit_price":1}')],
    // Beyond a double however written: a short exponent after a long run of digits.
    ["a line quantity of a 1, 299 zeros and e10", "create_pos_sale", () => saleText("2", `{"name":"B","quantity":1${"0".repeat(299)}e10,"unit_price":1}`)],
    ["opening cash of a 1, 299 zeros and e10", "open_pos_session", () => shiftText(`1${"0".repeat(299)}e10`)],
    ["a sale total of 309 digits", "create_pos_sale", () => saleText(`9${"9".repeat(308)}`, '{"name":"B","quantity":1,"unit_price":1}')],
    ["a line price Infinity", "create_pos_sale", () => saleText("2", '{"name":"B","quantity":1,"unit_price":"Infinity"}')],
    ["a line discount NaN", "create_pos_sale", () => saleText("2", '{"name":"B","quantity":1,"unit_price":1,"discount":"NaN"}')],
    ["a line tax rate -Infinity", "create_pos_sale", () => saleText("2", '{"name":"B","quantity":1,"unit_price":1,"tax_rate":"-Infinity"}')],
    ["a line total NaN", "create_pos_sale", () => saleText("2", '{"name":"B","quantity":1,"unit_price":1,"total_amount":"NaN"}')],
    ["a payment NaN", "create_pos_sale", () => saleText("2", '{"name":"B","quantity":1,"unit_price":1}', ',"p_payments":[{"payment_mode":"cash","amount":"NaN"}]')],
    ["a payment Infinity", "create_pos_sale", () => saleText("2", '{"name":"B","quantity":1,"unit_price":1}', ',"p_payments":[{"payment_mode":"card","amount":"Infinity"}]')],
    ["a payment -Infinity", "create_pos_sale", () => saleText("2", '{"name":"B","quantity":1,"unit_price":1}', ',"p_payments":[{"payment_mode":"cash","amount":"-Infinity"}]')],
    ["a payment too large for JSON", "create_pos_sale", () => saleText("2", '{"name":"B","quantity":1,"unit_price":1}', ',"p_payments":[{"payment_mode":"cash","amount":1e999}]')],
    ["a payment beyond numeric(14,2)", "create_pos_sale", () => saleText("2", '{"name":"B","quantity":1,"unit_price":1}', ',"p_payments":[{"payment_mode":"cash","amount":1000000000000}]')],
    ["a payment given as text that rounds beyond numeric(14,2)", "create_pos_sale", () => saleText("2", '{"name":"B","quantity":1,"unit_price":1}', ',"p_payments":[{"payment_mode":"cash","amount":"999999999999.995"}]')],
    ["a negative payment", "create_pos_sale", () => saleText("2", '{"name":"B","quantity":1,"unit_price":1}', ',"p_payments":[{"payment_mode":"cash","amount":3},{"payment_mode":"card","amount":-1}]')],
  ])("an amount that is not a finite number: %s", async (_, procedure, body) => {
    const stored = () => gateway.sql("select (select count(*)::int from invoices) as sales, (select count(*)::int from pos_sessions) as shifts");
    const before = await stored();
    const response = await fetch(`${gateway.url}/rest/v1/rpc/${procedure}`, {
      method: "POST",
      headers: { apikey: gateway.anonKey, authorization: `Bearer ${token}`, "content-type": "application/json" },
      body: body(),
    });
    expect(response.status).toBe(400);
    expect(await response.json()).toMatchObject({ code: "22003" });
    expect(await stored()).toEqual(before);
  });

  // Number text is read alike by both databases: plain decimals only, else 400 22P02.
  const plainLine = '{"name":"B","quantity":1,"unit_price":1}';
  it.each([
    ["a total in hexadecimal", "create_pos_sale", () => saleText('"0x10"', plainLine), "p_total_amount must be a number or a plain decimal text such as \"12.50\"."],
    ["a total with a digit separator", "create_pos_sale", () => saleText('"1_000"', plainLine), "p_total_amount must be a number or a plain decimal text such as \"12.50\"."],
    ["a total with an exponent", "create_pos_sale", () => saleText('"1e3"', plainLine), "p_total_amount must be a number or a plain decimal text such as \"12.50\"."],
    ["a total with blanks", "create_pos_sale", () => saleText('" 5"', plainLine), "p_total_amount must be a number or a plain decimal text such as \"12.50\"."],
    ["a total that is a boolean", "create_pos_sale", () => saleText("true", plainLine), "p_total_amount must be a number or a plain decimal text such as \"12.50\"."],
    ["a tax in hexadecimal", "create_pos_sale", () => saleText("2", plainLine, ',"p_tax_amount":"0x1"'), "p_tax_amount must be a number or a plain decimal text such as \"12.50\"."],
    ["opening cash in hexadecimal", "open_pos_session", () => shiftText('"0x10"'), "p_opening_cash must be a number or a plain decimal text such as \"12.50\"."],
    ["opening cash with a digit separator", "open_pos_session", () => shiftText('"1_000"'), "p_opening_cash must be a number or a plain decimal text such as \"12.50\"."],
    ["a line quantity in hexadecimal", "create_pos_sale", () => saleText("2", '{"name":"B","quantity":"0x10","unit_price":1}'), 'Line 2: quantity must be a number or a plain decimal text such as "12.50".'],
    ["a line price with a digit separator", "create_pos_sale", () => saleText("2", '{"name":"B","quantity":1,"unit_price":"1_000"}'), 'Line 2: unit_price must be a number or a plain decimal text such as "12.50".'],
    ["a line discount in octal", "create_pos_sale", () => saleText("2", '{"name":"B","quantity":1,"unit_price":1,"discount":"0o7"}'), 'Line 2: discount must be a number or a plain decimal text such as "12.50".'],
    ["a line tax rate with an exponent", "create_pos_sale", () => saleText("2", '{"name":"B","quantity":1,"unit_price":1,"tax_rate":"1e1"}'), 'Line 2: tax_rate must be a number or a plain decimal text such as "12.50".'],
    ["a line total with blanks", "create_pos_sale", () => saleText("2", '{"name":"B","quantity":1,"unit_price":1,"total_amount":" 1 "}'), 'Line 2: total_amount must be a number or a plain decimal text such as "12.50".'],
    ["a line quantity that is an object", "create_pos_sale", () => saleText("2", '{"name":"B","quantity":{"n":1},"unit_price":1}'), 'Line 2: quantity must be a number or a plain decimal text such as "12.50".'],
    ["a payment in hexadecimal", "create_pos_sale", () => saleText("2", plainLine, ',"p_payments":[{"payment_mode":"cash","amount":"0x10"}]'), 'Payment 1: amount must be a number or a plain decimal text such as "12.50".'],
    ["a payment with a digit separator", "create_pos_sale", () => saleText("2", plainLine, ',"p_payments":[{"payment_mode":"cash","amount":"1_000"}]'), 'Payment 1: amount must be a number or a plain decimal text such as "12.50".'],
    ["a payment that is a boolean", "create_pos_sale", () => saleText("2", plainLine, ',"p_payments":[{"payment_mode":"cash","amount":true}]'), 'Payment 1: amount must be a number or a plain decimal text such as "12.50".'],
  ])("number text that is not a plain decimal: %s", async (_, procedure, body, message) => {
    const stored = () => gateway.sql("select (select count(*)::int from invoices) as sales, (select count(*)::int from pos_sessions) as shifts");
    const before = await stored();
    const response = await fetch(`${gateway.url}/rest/v1/rpc/${procedure}`, {
      method: "POST",
      headers: { apikey: gateway.anonKey, authorization: `Bearer ${token}`, "content-type": "application/json" },
      body: body(),
    });
    expect({ status: response.status, body: await response.json() }).toMatchObject({ status: 400, body: { code: "22P02", message } });
    expect(await stored()).toEqual(before);
  });

  // A filter value of a number column is read by the rule of the amounts above.
  describe("a filter on a number column", () => {
    const read = (query: string) =>
      fetch(`${gateway.url}/rest/v1/${query}`, { headers: { apikey: gateway.anonKey, authorization: `Bearer ${token}` } });

    it.each([
      ["in hexadecimal", "invoices?total_amount=eq.0x10", "total_amount", "0x10"],
      ["with a digit separator", "invoices?total_amount=eq.1_000", "total_amount", "1_000"],
      ["with an exponent", "invoices?total_amount=gt.1e3", "total_amount", "1e3"],
      ["with blanks", "invoices?total_amount=lt.%201", "total_amount", " 1"],
      ["negated", "invoices?total_amount=not.eq.0x10", "total_amount", "0x10"],
      ["in a list", "invoices?total_amount=in.(2,0x10)", "total_amount", "0x10"],
      ["on a whole-number column", "invoice_items?line_number=eq.0x1", "line_number", "0x1"],
    ])("is refused when it is not a plain decimal: %s", async (_, query, column, value) => {
      const response = await read(query);
      expect({ status: response.status, body: await response.json() }).toMatchObject({
        status: 400,
        body: { code: "22P02", message: `Filter on ${column}: "${value}" is not a plain decimal such as "12.50".` },
      });
    });

    it("reads plain decimals", async () => {
      const sold = await fetch(`${gateway.url}/rest/v1/rpc/create_pos_sale`, {
        method: "POST",
        headers: { apikey: gateway.anonKey, authorization: `Bearer ${token}`, "content-type": "application/json" },
        body: saleText('"16"', '{"name":"B","quantity":1,"unit_price":14}', ',"p_idempotency_key":"filtered"'),
      });
      expect(sold.status).toBe(200);
      const { id } = await sold.json();
      for (const query of [`invoices?select=id&total_amount=eq.16&id=eq.${id}`, `invoices?select=id&total_amount=in.(-3.50,16.00)&id=eq.${id}`]) {
        expect(await (await read(query)).json()).toEqual([{ id }]);
      }
      const lines = await read(`invoice_items?select=name&invoice_id=eq.${id}&line_number=gt.1`);
      expect(await lines.json()).toEqual([{ name: "B" }]);
    });
  });

  describe("GET and HEAD of a procedure", () => {
    const call = (method: string, name: string, args: Record<string, string>) =>
      fetch(`${gateway.url}/rest/v1/rpc/${name}?${new URLSearchParams(args)}`, {
        method,
        headers: { apikey: gateway.anonKey, authorization: `Bearer ${token}` },
      });
    const stored = () =>
      gateway.sql(
        "select settings -> 'get_probe' as probe, (select count(*)::int from pos_sessions where terminal_id = $2) as shifts from businesses where id = $1",
        [businessId, registerId],
      );

    it.each([
      ["GET", "set_business_setting", () => ({ p_business_id: businessId, p_key: "get_probe", p_value: "1" })],
      ["HEAD", "set_business_setting", () => ({ p_business_id: businessId, p_key: "get_probe", p_value: "1" })],
      ["GET", "open_pos_session", () => ({ p_business_id: businessId, p_terminal_id: registerId })],
      ["HEAD", "open_pos_session", () => ({ p_business_id: businessId, p_terminal_id: registerId })],
    ])("%s of %s, which changes data, is refused and changes nothing", async (method, name, args) => {
      const before = await stored();
      expect(before).toEqual([{ probe: null, shifts: 0 }]);
      const response = await call(method, name, args());
      expect(response.status).toBe(405);
      if (method === "GET") {
        expect(await response.json()).toMatchObject({ code: "25006", message: `The function public.${name} can change data, so it cannot be called with GET` });
      }
      expect(await stored()).toEqual(before);
    });

    it("answers a read-only procedure", async () => {
      const got = await call("GET", "current_business_id", {});
      expect(got.status).toBe(200);
      expect(await got.json()).toBe(businessId);
      expect((await call("HEAD", "current_business_id", {})).status).toBe(200);
    });

    it("runs a read-only procedure in a read-only transaction, so a write it calls fails too", async () => {
      // Declared STABLE, yet it calls a procedure that writes.
      await gateway.sql(
        `create function public.peek_probe(p_business_id uuid) returns jsonb stable language sql
           as $$ select public.set_business_setting(p_business_id, 'get_probe', '"peeked"') $$`,
      );
      try {
        await gateway.sql("grant execute on function public.peek_probe(uuid) to authenticated");
        await gateway.gateway.reloadSchema();
        const response = await call("GET", "peek_probe", { p_business_id: businessId });
        expect(response.status).toBe(405);
        expect(await response.json()).toMatchObject({ code: "25006" });
        expect(await stored()).toEqual([{ probe: null, shifts: 0 }]);
      } finally {
        await gateway.sql("drop function public.peek_probe(uuid)");
        await gateway.gateway.reloadSchema();
      }
    });
  });

  it("an idempotency key too long for its index answers 400 and stores nothing", async () => {
    const count = () => gateway.sql("select count(*)::int as sales from invoices");
    const before = await count();
    const response = await fetch(`${gateway.url}/rest/v1/rpc/create_pos_sale`, {
      method: "POST",
      headers: { apikey: gateway.anonKey, authorization: `Bearer ${token}`, "content-type": "application/json" },
      // Random text, which does not compress below the index's limit.
      body: saleText("3", '{"name":"B","quantity":1,"unit_price":1}', `,"p_idempotency_key":"${randomBytes(4_500).toString("base64url")}"`),
    });
    expect(response.status).toBe(400);
    expect(await count()).toEqual(before);
  });

  it.each([
    ["an e-mail address with a NUL at sign-in", "/auth/v1/token?grant_type=password", false, () => ({ email: "owner\u0000@example.test", password: "x" }), { error_code: "invalid_credentials" }],
    ["a payment gateway name with a NUL", "/functions/v1/validate-gateway", true, () => ({ businessId, gateway: "stripe\u0000" }), { success: false }],
  ])("text the database cannot read: %s answers 400", async (_, path, signed, body, answer) => {
    const response = await fetch(`${gateway.url}${path}`, {
      method: "POST",
      headers: { apikey: gateway.anonKey, "content-type": "application/json", ...(signed ? { authorization: `Bearer ${token}` } : {}) },
      body: JSON.stringify(body()),
    });
    expect(response.status).toBe(400);
    expect(await response.json()).toMatchObject(answer);
  });

  it.each([
    ["54000", "index row size 6016 exceeds btree version 4 maximum 2704 for index \"x\"", "A value in the request is too long to be stored"],
    ["54001", "stack depth limit exceeded", "stack depth limit exceeded"],
    ["54023", "cannot pass more than 100 arguments to a function", "cannot pass more than 100 arguments to a function"],
  ])("a program limit the caller's input reached (%s) is the caller's error", (code, message, answered) => {
    const failure = fromDatabaseError({ code, message }, true);
    expect(failure.status).toBe(400);
    expect(failure.body).toMatchObject({ code, message: answered });
  });

  it.each([
    ["a filter of a table read", "businesses?select=name&", () => [{ name: "Shop A" }]],
    ["an argument of a procedure called by GET", "rpc/current_business_id?", () => businessId],
  ])("takes a public key given in the query as the key, not as %s", async (_, path, answer) => {
    const response = await fetch(`${gateway.url}/rest/v1/${path}apikey=${encodeURIComponent(gateway.anonKey)}`, {
      headers: { authorization: `Bearer ${token}` },
    });
    expect({ status: response.status, body: await response.json() }).toEqual({ status: 200, body: answer() });
  });

  it("an unknown table", async () => {
    const response = await fetch(`${gateway.url}/rest/v1/no_such_table`, {
      method: "POST",
      headers: { apikey: gateway.anonKey, authorization: `Bearer ${token}`, "content-type": "application/json" },
      body: "{}",
    });
    expect(response.status).toBe(404);
    expect(await response.json()).toEqual({
      code: "PGRST205",
      message: "Could not find the table 'public.no_such_table' in the schema cache",
      details: null,
      hint: null,
    });
  });

  it("an unknown procedure or argument name", async () => {
    for (const [name, args] of [
      ["no_such_procedure", {}],
      ["set_business_hardware", { p_business_id: businessId, p_hardware: {}, p_extra: 1 }],
      ["set_business_hardware", { p_business_id: businessId }],
    ] as const) {
      const response = await fetch(`${gateway.url}/rest/v1/rpc/${name}`, {
        method: "POST",
        headers: { apikey: gateway.anonKey, authorization: `Bearer ${token}`, "content-type": "application/json" },
        body: JSON.stringify(args),
      });
      expect(response.status).toBe(404);
      expect(await response.json()).toMatchObject({ code: "PGRST202" });
    }
  });

  it("an upsert, which this backend does not offer, instead of inserting", async () => {
    const before = await auditRows();
    const response = await fetch(`${gateway.url}/rest/v1/print_job_history`, {
      method: "POST",
      headers: { apikey: gateway.anonKey, authorization: `Bearer ${token}`, "content-type": "application/json", prefer: "resolution=merge-duplicates" },
      body: JSON.stringify({ business_id: businessId, status: "success" }),
    });
    expect(response.status).toBe(501);
    expect(await response.json()).toMatchObject({ message: "Upsert is not offered by this backend" });
    expect(await auditRows()).toBe(before);
  });

  it("a value of the wrong type for its column", async () => {
    const response = await fetch(`${gateway.url}/rest/v1/stores?select=id&id=eq.not-a-uuid`, {
      headers: { apikey: gateway.anonKey, authorization: `Bearer ${token}` },
    });
    expect(response.status).toBe(400);
    expect(await response.json()).toMatchObject({ code: "22P02" });
  });

  it("an oversized body sent without a declared length", async () => {
    const before = await auditRows();
    const chunk = new TextEncoder().encode(`"${"x".repeat(64 * 1024)}",`);
    let sent = 0;
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        if (sent === 0) controller.enqueue(new TextEncoder().encode('{"business_id":"x","template_type":['));
        sent += 1;
        if (sent > 20) controller.close();
        else controller.enqueue(chunk);
      },
    });
    const response = await fetch(`${gateway.url}/rest/v1/print_job_history`, {
      method: "POST",
      headers: { apikey: gateway.anonKey, authorization: `Bearer ${token}`, "content-type": "application/json" },
      body,
      duplex: "half",
    } as RequestInit);
    expect(response.status).toBe(413);
    expect(await response.json()).toMatchObject({ code: "PGRST413" });
    expect(await auditRows()).toBe(before);
  });

  it("takes a body of ordinary size sent without a declared length", async () => {
    const before = await auditRows();
    const text = JSON.stringify({ business_id: businessId, status: "success", template_type: "thermal_80 ✓" });
    const bytes = new TextEncoder().encode(text);
    // Split inside the multi-byte character, so the parts only make sense together.
    const cut = bytes.length - 4;
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(bytes.slice(0, cut));
        controller.enqueue(bytes.slice(cut));
        controller.close();
      },
    });
    const response = await fetch(`${gateway.url}/rest/v1/print_job_history`, {
      method: "POST",
      headers: { apikey: gateway.anonKey, authorization: `Bearer ${token}`, "content-type": "application/json", prefer: "return=representation" },
      body,
      duplex: "half",
    } as RequestInit);
    expect(response.status).toBe(201);
    expect(await response.json()).toMatchObject([{ template_type: "thermal_80 ✓" }]);
    expect(await auditRows()).toBe(before + 1);
  });

  it("names the allowed origin, and only that, on ordinary answers", async () => {
    const read = (origin: string) =>
      fetch(`${gateway.url}/rest/v1/stores?select=id`, { headers: { origin, apikey: gateway.anonKey, authorization: `Bearer ${token}` } });
    const allowed = await read("korvane://localhost");
    expect(allowed.status).toBe(200);
    expect(allowed.headers.get("access-control-allow-origin")).toBe("korvane://localhost");
    expect(allowed.headers.get("access-control-expose-headers")).toContain("Content-Range");
    const other = await read("https://evil.example");
    expect(other.status).toBe(200);
    expect(other.headers.get("access-control-allow-origin")).toBeNull();
  });

  it("answers preflight requests only for the allowed origins", async () => {
    const preflight = (origin: string) =>
      fetch(`${gateway.url}/rest/v1/stores`, {
        method: "OPTIONS",
        headers: { origin, "access-control-request-method": "PATCH", "access-control-request-headers": "apikey,authorization,prefer" },
      });
    const allowed = await preflight("http://127.0.0.1:5173");
    expect(allowed.headers.get("access-control-allow-origin")).toBe("http://127.0.0.1:5173");
    expect(allowed.headers.get("access-control-allow-headers")).toContain("prefer");
    const other = await preflight("https://evil.example");
    expect(other.headers.get("access-control-allow-origin")).toBeNull();
  });
});
