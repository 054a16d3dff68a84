// open_pos_session: a shift on a register of the caller's business, one open shift per
// register, and sales that carry the shift's id.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { TestGateway } from "../gateway/testing";
import { signedInClient, startGateway, tenant } from "./support";

let gateway: TestGateway;
let a: Awaited<ReturnType<typeof tenant>>;
let b: Awaited<ReturnType<typeof tenant>>;
let registerOne = "";
let registerB = "";

async function addRegister(businessId: string, storeId: string, name: string, active = true): Promise<string> {
  const [row] = await gateway.sql<{ id: string }>(
    "insert into pos_terminals (business_id, store_id, name, is_active) values ($1, $2, $3, $4) returning id::text as id",
    [businessId, storeId, name, active],
  );
  return row!.id;
}

beforeAll(async () => {
  gateway = await startGateway();
  a = await tenant(gateway, "Shop A");
  b = await tenant(gateway, "Shop B");
  registerOne = await addRegister(a.business.id, a.business.storeId, "Register 1");
  registerB = await addRegister(b.business.id, b.business.storeId, "Till B");
});

afterAll(async () => {
  await gateway?.stop();
});

describe("open_pos_session", () => {
  it("opens a shift that names its register and store, and answers it again while it is open", async () => {
    const opened = await a.client.rpc("open_pos_session", { p_business_id: a.business.id, p_terminal_id: registerOne, p_opening_cash: 50 });
    expect(opened.error).toBeNull();
    expect(opened.data).toMatchObject({
      terminal_id: registerOne,
      register_name: "Register 1",
      store_id: a.business.storeId,
      opening_cash: 50,
      status: "open",
    });

    // A second device (another cashier) opening the same register joins the shift.
    const cashier = await gateway.createUser({ businessId: a.business.id, role: "staff" });
    const other = await signedInClient(gateway, cashier);
    const again = await other.rpc("open_pos_session", { p_business_id: a.business.id, p_terminal_id: registerOne });
    expect(again.data).toEqual(opened.data);
    const [count] = await gateway.sql<{ n: number }>("select count(*)::int as n from pos_sessions where terminal_id = $1", [registerOne]);
    expect(count?.n).toBe(1);

    // The shift is readable by the business, and a sale carries it.
    const read = await a.client.from("pos_sessions").select("id, status, opened_by").eq("id", opened.data.id).single();
    expect(read.data).toEqual({ id: opened.data.id, status: "open", opened_by: a.owner.id });
    const sale = await a.client.rpc("create_pos_sale", {
      p_business_id: a.business.id,
      p_store_id: a.business.storeId,
      p_items: [{ name: "Tea", quantity: 1, unit_price: 2 }],
      p_total_amount: 2,
      p_session_id: opened.data.id,
    });
    const [invoice] = await gateway.sql<{ session_id: string }>("select session_id::text as session_id from invoices where id = $1", [sale.data.id]);
    expect(invoice?.session_id).toBe(opened.data.id);
  });

  it("opens a new shift once the earlier one is closed", async () => {
    const register = await addRegister(a.business.id, a.business.storeId, "Register 3");
    const first = await a.client.rpc("open_pos_session", { p_business_id: a.business.id, p_terminal_id: register });
    await gateway.sql("update pos_sessions set status = 'closed', closed_at = now() where id = $1", [first.data.id]);
    const second = await a.client.rpc("open_pos_session", { p_business_id: a.business.id, p_terminal_id: register });
    expect(second.error).toBeNull();
    expect(second.data.id).not.toBe(first.data.id);
    expect(second.data.opening_cash).toBe(0);
  });

  it("takes a sale of a closed shift of the business and refuses another business's shift as an unknown one", async () => {
    const register = await addRegister(a.business.id, a.business.storeId, "Register 4");
    const own = await a.client.rpc("open_pos_session", { p_business_id: a.business.id, p_terminal_id: register });
    const foreign = await b.client.rpc("open_pos_session", { p_business_id: b.business.id, p_terminal_id: registerB });
    expect([own.error, foreign.error]).toEqual([null, null]);
    // The shift ended while the sale waited on the device.
    await gateway.sql("update pos_sessions set status = 'closed', closed_at = now() where id = $1", [own.data.id]);
    const count = async () => (await gateway.sql<{ n: number }>("select count(*)::int as n from invoices"))[0]?.n;
    const before = await count();
    const sell = async (shiftId: string) => {
      const { data, error, status } = await a.client.rpc("create_pos_sale", {
        p_business_id: a.business.id,
        p_store_id: a.business.storeId,
        p_items: [{ name: "Tea", quantity: 1, unit_price: 2 }],
        p_total_amount: 2,
        p_session_id: shiftId,
      });
      return { data, status, code: error?.code, message: error?.message };
    };

    const refused = await sell(foreign.data.id);
    expect(refused).toMatchObject({ status: 400, code: "22023", message: "Shift not found." });
    expect(await sell("00000000-0000-4000-8000-000000000001")).toEqual(refused);
    expect(await count()).toBe(before);

    const kept = await sell(own.data.id);
    expect(kept.code).toBeUndefined();
    const [invoice] = await gateway.sql<{ session_id: string }>("select session_id::text as session_id from invoices where id = $1", [kept.data.id]);
    expect(invoice?.session_id).toBe(own.data.id);
  });

  describe("a sale and the store of its shift", () => {
    let secondStore = "";
    let shiftAtSecond = "";
    let shiftWithoutStore = "";

    beforeAll(async () => {
      const [store] = await gateway.sql<{ id: string }>("insert into stores (business_id, name) values ($1, 'Second shop') returning id::text as id", [a.business.id]);
      secondStore = store!.id;
      const atSecond = await addRegister(a.business.id, secondStore, "Second shop till");
      const [noStore] = await gateway.sql<{ id: string }>("insert into pos_terminals (business_id, name) values ($1, 'Till without a store') returning id::text as id", [a.business.id]);
      const opened = await Promise.all(
        [atSecond, noStore!.id].map((register) => a.client.rpc("open_pos_session", { p_business_id: a.business.id, p_terminal_id: register })),
      );
      shiftAtSecond = opened[0]!.data.id;
      shiftWithoutStore = opened[1]!.data.id;
    });

    it.each([
      ["refuses a sale at another store than its shift's", () => ({ p_store_id: a.business.storeId, p_session_id: shiftAtSecond }), { refused: "The shift was opened at another store than the sale's." }],
      ["takes a sale at its shift's store", () => ({ p_store_id: secondStore, p_session_id: shiftAtSecond }), { store: () => secondStore }],
      ["puts a sale that names no store at its shift's store", () => ({ p_store_id: null, p_session_id: shiftAtSecond }), { store: () => secondStore }],
      ["takes a sale at any store of the business for a shift of a register without a store", () => ({ p_store_id: a.business.storeId, p_session_id: shiftWithoutStore }), { store: () => a.business.storeId }],
    ])("%s", async (_, args, outcome) => {
      const count = async () => (await gateway.sql<{ n: number }>("select count(*)::int as n from invoices"))[0]?.n;
      const before = await count();
      const { data, error, status } = await a.client.rpc("create_pos_sale", {
        p_business_id: a.business.id,
        p_items: [{ name: "Tea", quantity: 1, unit_price: 2 }],
        p_total_amount: 2,
        ...args(),
      });
      if ("refused" in outcome) {
        expect({ status, code: error?.code, message: error?.message }).toEqual({ status: 400, code: "22023", message: outcome.refused });
        expect(await count()).toBe(before);
        return;
      }
      expect(error).toBeNull();
      const [invoice] = await gateway.sql<{ store_id: string }>("select store_id::text as store_id from invoices where id = $1", [data.id]);
      expect(invoice?.store_id).toBe(outcome.store());
    });
  });

  it.each([
    ["a register of another business", () => ({ p_business_id: a.business.id, p_terminal_id: registerB }), "P0002", "Register not found."],
    ["another business", () => ({ p_business_id: b.business.id, p_terminal_id: registerB }), "42501", "You cannot open a shift for this business."],
    ["negative opening cash", () => ({ p_business_id: a.business.id, p_terminal_id: registerOne, p_opening_cash: -1 }), "22023", "The opening cash cannot be negative."],
  ])("refuses %s", async (_name, args, code, message) => {
    const { error } = await a.client.rpc("open_pos_session", args());
    expect(error).toMatchObject({ code, message });
  });

  it("refuses a retired register and writes shifts through the procedure only", async () => {
    const retired = await addRegister(a.business.id, a.business.storeId, "Old till", false);
    const refused = await a.client.rpc("open_pos_session", { p_business_id: a.business.id, p_terminal_id: retired });
    expect(refused.error).toMatchObject({ code: "22023", message: "The register Old till is not active." });

    const insert = await a.client.from("pos_sessions").insert({ business_id: a.business.id, terminal_id: registerOne });
    expect(insert.error).not.toBeNull();
  });
});
