// The demo business, seeded once per database: a store, two registers, a thermal
// receipt template, a test-mode card gateway with one reader, card payments on a
// standalone card machine, and an owner account.
import { randomBytes } from "node:crypto";
import { createBusiness, createUser } from "./accounts";
import { hashPassword } from "./passwords";
import type { Database, Queryable } from "./db";

export const DEMO_OWNER_EMAIL = "owner@demo.korvane.test";
const SEED_LOCK_KEY = 4_711_043;

/**
 * The demo takes card payments on a standalone machine, which the register works with
 * out of the box; the integrated terminal a new business starts with needs a reader the
 * register does not drive. Written whole, as the settings hub writes it.
 */
export const DEMO_HARDWARE = {
  print_mode: "browser",
  printer_name: "",
  paper_width: 80,
  cash_drawer: false,
  auto_print: false,
  card_mode: "standalone",
  card_machine_label: "Counter card machine",
};

export const THERMAL_LAYOUT = {
  show_logo: true,
  show_business_name: true,
  show_business_address: true,
  show_business_phone: true,
  show_business_email: true,
  show_business_tax_id: true,
  show_register_id: true,
  show_invoice_number: true,
  show_date: true,
  show_time: true,
  show_staff_name: true,
  show_customer_name: true,
  show_customer_phone: true,
  show_sku: false,
  show_quantity: true,
  show_unit_price: true,
  show_subtotal: true,
  show_tax: true,
  show_discount: true,
  show_total: true,
  show_payment_method: true,
  show_notes: true,
};

/** A password that passes the page's policy: upper, lower, digit and symbol. */
export function generateDemoPassword(): string {
  return `Demo-${randomBytes(12).toString("base64url")}-7a!`;
}

/**
 * Seeds the demo business unless it was seeded before, then brings an earlier demo up
 * to date. Answers the owner's password when it seeded now, else null.
 */
export async function seedDemo(db: Database, password: string): Promise<string | null> {
  return db.transaction(`select pg_advisory_xact_lock(${SEED_LOCK_KEY})`, async (tx) => {
    await tx.exec(`create table if not exists korvane.seeds (
      name text primary key,
      applied_at timestamptz not null default now())`);
    const [done] = await tx.query("select 1 from korvane.seeds where name = 'demo'");
    const seeded = done ? null : await seedBusiness(tx, password);
    await giveDemoCardMachine(tx);
    return seeded;
  });
}

async function seedBusiness(tx: Queryable, password: string): Promise<string> {
  const business = await createBusiness(tx, {
    name: "Korvane Demo Store",
    currency: "USD",
    storeName: "Main Store",
    settings: { hardware: DEMO_HARDWARE },
  });
  await tx.query(
    "update public.businesses set address = $2, phone = $3, email = $4 where id = $1",
    [business.id, "1 Market Street", "+1 555 0100", "hello@demo.korvane.test"],
  );
  for (const name of ["Register 1", "Register 2"]) {
    await tx.query("insert into public.pos_terminals (business_id, store_id, name, device_config) values ($1, $2, $3, '{}'::jsonb)", [
      business.id,
      business.storeId,
      name,
    ]);
  }
  await tx.query(
    `insert into public.app_invoice_templates
       (business_id, template_name, template_slug, description, template_type, template_config, layout_config, is_default)
     values ($1, 'Thermal receipt 80 mm', 'thermal-80', 'Standard till receipt', 'thermal_receipt', $2::jsonb, $3::jsonb, true)`,
    [
      business.id,
      JSON.stringify({ paper_width: "80mm", qr_mode: "auto", header_content: null, footer_content: "Thank you for shopping with us!" }),
      JSON.stringify(THERMAL_LAYOUT),
    ],
  );
  await tx.query(
    `insert into public.payment_gateway_configs (business_id, gateway_name, config, is_active, is_test_mode, status)
     values ($1, 'stripe', $2::jsonb, true, true, 'connected')`,
    [business.id, JSON.stringify({ terminalReaderId: "tmr_demo_counter", terminalReaders: {} })],
  );
  await tx.query(
    "insert into public.card_readers (business_id, gateway, reader_id, label, status) values ($1, 'stripe', 'tmr_demo_counter', 'Counter reader', 'online')",
    [business.id],
  );
  await createUser(tx, { email: DEMO_OWNER_EMAIL, password, businessId: business.id, role: "owner", fullName: "Demo Owner" });
  await tx.exec("insert into korvane.seeds (name) values ('demo')");
  return password;
}

/**
 * A demo seeded before it had a card machine gets one, once, unless its owner has chosen
 * a card mode since: their choice stands.
 */
async function giveDemoCardMachine(tx: Queryable): Promise<void> {
  const [done] = await tx.query("select 1 from korvane.seeds where name = 'demo-card-machine'");
  if (done) return;
  await tx.query(
    `update public.businesses b
        set settings = jsonb_set(b.settings, '{hardware}', case
              when jsonb_typeof(b.settings -> 'hardware') = 'object' then b.settings -> 'hardware' else '{}'::jsonb
            end || $2::jsonb, true)
       from public.user_profiles p join auth.users u on u.id = p.id
      where u.email = $1 and p.business_id = b.id and jsonb_typeof(b.settings) = 'object'
        and not coalesce(jsonb_typeof(b.settings -> 'hardware') = 'object' and b.settings -> 'hardware' ? 'card_mode', false)`,
    [DEMO_OWNER_EMAIL, JSON.stringify({ card_mode: DEMO_HARDWARE.card_mode, card_machine_label: DEMO_HARDWARE.card_machine_label })],
  );
  await tx.exec("insert into korvane.seeds (name) values ('demo-card-machine')");
}

/**
 * Gives the demo owner *password*: KORVANE_DEMO_PASSWORD set on a later start is applied
 * rather than ignored. Answers whether there was a demo owner to change.
 */
export async function applyDemoPassword(db: Database, password: string): Promise<boolean> {
  const rows = await db.query("update auth.users set encrypted_password = $2 where email = $1 returning id", [
    DEMO_OWNER_EMAIL,
    await hashPassword(password),
  ]);
  return rows.length > 0;
}
