// Card readers through the real supabase-js client, the local backend's gateway and its
// database (PostgreSQL when DATABASE_URL is set, else PGlite).
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { SupabaseClient } from "@supabase/supabase-js";
import type { TestGateway } from "../../../backend/gateway/testing";
import { startGateway, tenant } from "../../../backend/tests/support";
import { getActiveGateways, type ListReader } from "@/shared/payments/active-gateways";
import { checkCardReaders, loadBusinessStores, loadReaderList, pickTerminalReader, type FunctionCaller } from "./card-readers";
import { checkTillReader, loadTillReader } from "./till-reader";

let gateway: TestGateway;
let client: SupabaseClient;
let businessId: string;
let storeId: string;
let otherBusinessId: string;

const reader = () => client as unknown as ListReader;
const caller = () => client as unknown as FunctionCaller;

async function addGateway(business: string, name: string, config: unknown, extra: { active?: boolean; status?: string; test?: boolean } = {}) {
  await gateway.sql(
    `insert into payment_gateway_configs (business_id, gateway_name, config, is_active, status, is_test_mode)
     values ($1, $2, $3, $4, $5, $6)`,
    [business, name, JSON.stringify(config), extra.active ?? true, extra.status ?? "connected", extra.test ?? false],
  );
}

async function addReader(business: string, gatewayName: string, readerId: string, label: string, status: "online" | "offline") {
  await gateway.sql("insert into card_readers (business_id, gateway, reader_id, label, status) values ($1, $2, $3, $4, $5)", [
    business,
    gatewayName,
    readerId,
    label,
    status,
  ]);
}

beforeAll(async () => {
  gateway = await startGateway();
  const own = await tenant(gateway, "Shop A");
  client = own.client;
  businessId = own.business.id;
  storeId = own.business.storeId;
  otherBusinessId = (await tenant(gateway, "Shop B")).business.id;

  await addGateway(businessId, "stripe", {
    terminalReaderId: "tmr_front",
    terminalReaders: { [storeId]: "tmr_store", "00000000-0000-0000-0000-0000000000aa": "tmr_gone" },
    secretKey: "sk_test_kept_on_the_server_side",
  }, { test: true });
  await addGateway(businessId, "square", { terminalReaderId: "sq_disabled" }, { active: false });
  await addGateway(businessId, "paypal", { terminalReaderId: "pp" }, { status: "disconnected" });
  await addGateway(otherBusinessId, "square", { terminalReaderId: "sq_other" });
  await addReader(businessId, "stripe", "tmr_front", "Front counter", "online");
  await addReader(businessId, "stripe", "tmr_store", "Back office", "offline");
  await addReader(otherBusinessId, "stripe", "tmr_gone", "Someone else's", "online");
});

afterAll(async () => {
  await gateway?.stop();
});

describe("card readers against the local backend", () => {
  it("reads only the business's active connected gateways, reduced to their public part", async () => {
    const { data, error } = await getActiveGateways(businessId, reader());
    expect(error).toBeNull();
    expect(data).toEqual([
      {
        provider: "stripe",
        gateway_name: "stripe",
        is_active: true,
        is_test_mode: true,
        status: "connected",
        config: {
          terminalReaderId: "tmr_front",
          terminalReaders: { [storeId]: "tmr_store", "00000000-0000-0000-0000-0000000000aa": "tmr_gone" },
          terminalLocationId: null,
          publishableKey: null,
        },
      },
    ]);
    expect(pickTerminalReader(data, storeId)).toEqual({ provider: "stripe", id: "tmr_store" });
  });

  it("lists the readers with store names and checks several in one request", async () => {
    const list = await loadReaderList(
      { getActiveGateways: (id) => getActiveGateways(id, reader()), loadStores: (id) => loadBusinessStores(reader(), id) },
      businessId,
    );
    expect(list.testMode).toBe(true);
    // jsonb keeps object keys in its own order, so only the default reader's place is fixed.
    expect(list.readers[0]?.id).toBe("tmr_front");
    const byId = <T extends { id: string }>(rows: T[]) => [...rows].sort((a, b) => a.id.localeCompare(b.id));
    expect(byId(list.readers).map(({ id, label }) => [id, label])).toEqual([
      ["tmr_front", "Default reader"],
      ["tmr_gone", "Store"],
      ["tmr_store", "Main Store"],
    ]);

    const checked = await checkCardReaders(caller(), businessId, list.readers);
    expect(checked.keyMode).toBe("test");
    expect(byId(checked.readers).map(({ id, status, error, stripeLabel }) => ({ id, status, error, stripeLabel }))).toEqual([
      { id: "tmr_front", status: "online", error: null, stripeLabel: "Front counter" },
      // Another business's reader of the same id is not this business's reader.
      { id: "tmr_gone", status: "error", error: "Reader tmr_gone is not registered with stripe.", stripeLabel: null },
      { id: "tmr_store", status: "offline", error: null, stripeLabel: "Back office" },
    ]);
  });

  it("checks the till's own reader with the single-reader request", async () => {
    const choice = await loadTillReader(businessId, null, (id) => getActiveGateways(id, reader()));
    expect(choice).toEqual({ provider: "stripe", id: "tmr_front" });
    expect(await checkTillReader(businessId, choice, caller())).toEqual({
      provider: "stripe",
      id: "tmr_front",
      status: "online",
      label: "Front counter",
      error: null,
    });
  });

  it("shows the backend's own text when the gateway check refuses the request", async () => {
    expect(await checkTillReader(businessId, { provider: "square", id: "sq_disabled" }, caller())).toEqual({
      provider: "square",
      id: "sq_disabled",
      status: "error",
      label: null,
      error: "No connected square gateway is set up for this business.",
    });
    const other = await checkCardReaders(caller(), otherBusinessId, [
      { id: "sq_other", provider: "square", label: "Default reader", storeId: null, status: null, error: null, stripeLabel: null },
    ]);
    expect(other.readers[0]).toMatchObject({ status: "error", error: "You can only check the payment gateways of your own business." });
  });
});
