// Start-up settings and the demo seed.
import { mkdtemp, readFile, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { verifyPassword } from "../gateway/passwords";
import { applyDemoPassword, DEMO_OWNER_EMAIL, seedDemo } from "../gateway/seed";
import { readSettings, SettingsError } from "../gateway/settings";
import type { TestGateway } from "../gateway/testing";
import { signedInClient, startGateway } from "./support";

let folder: string;

beforeAll(async () => {
  folder = await mkdtemp(path.join(tmpdir(), "korvane-settings-"));
});

afterAll(async () => {
  await rm(folder, { recursive: true, force: true });
});

describe("settings", () => {
  it("generates the token secret once, readable by the owner only, and keeps it", async () => {
    const env = { KORVANE_BACKEND_DATA: folder };
    const first = await readSettings(env);
    const second = await readSettings(env);
    expect(first.jwtSecret).toHaveLength(64);
    expect(second.jwtSecret).toBe(first.jwtSecret);
    expect((await stat(path.join(folder, "jwt-secret"))).mode & 0o777).toBe(0o600);
    expect((await readFile(path.join(folder, "jwt-secret"), "utf8")).trim()).toBe(first.jwtSecret);
  });

  it("runs one gateway process on PGlite and several on a PostgreSQL server unless told", async () => {
    expect((await readSettings({ KORVANE_BACKEND_DATA: folder })).workers).toBe(1);
    expect((await readSettings({ KORVANE_BACKEND_DATA: folder, DATABASE_URL: "postgres://127.0.0.1/x" })).workers).toBeGreaterThanOrEqual(1);
    expect((await readSettings({ KORVANE_BACKEND_DATA: folder, DATABASE_URL: "postgres://127.0.0.1/x", KORVANE_WORKERS: "1" })).workers).toBe(1);
  });

  it.each([
    [{ PORT: "http" }, "PORT must be a port number, not \"http\""],
    [{ KORVANE_JWT_SECRET: "short" }, "KORVANE_JWT_SECRET must be at least 32 characters"],
    [{ KORVANE_WORKERS: "many", DATABASE_URL: "postgres://127.0.0.1/x" }, 'KORVANE_WORKERS must be a whole number from 1 to 64, not "many"'],
    [{ KORVANE_WORKERS: "2" }, "KORVANE_WORKERS above 1 needs DATABASE_URL: the embedded PGlite serves one process"],
  ])("refuses %o", async (env, message) => {
    await expect(readSettings({ KORVANE_BACKEND_DATA: folder, ...env })).rejects.toThrow(new SettingsError(message));
  });
});

describe("demo seed", () => {
  let gateway: TestGateway;
  beforeAll(async () => {
    gateway = await startGateway();
  });
  afterAll(async () => {
    await gateway?.stop();
  });

  it("seeds the demo business once, with an owner who can sign in and read it", async () => {
    const existing = await gateway.sql("select 1 from auth.users where email = $1", [DEMO_OWNER_EMAIL]);
    // A server database may already hold the demo from an earlier run of the suite.
    const password = existing.length ? null : await seedDemo(gateway.db, "Demo-Pass-1!");
    expect(await seedDemo(gateway.db, "Other-Pass-2!")).toBeNull();

    const [owner] = await gateway.sql<{ encrypted_password: string }>("select encrypted_password from auth.users where email = $1", [DEMO_OWNER_EMAIL]);
    expect(await verifyPassword("Other-Pass-2!", owner?.encrypted_password ?? null)).toBe(false);
    if (!password) return;

    const client = await signedInClient(gateway, { email: DEMO_OWNER_EMAIL, password });
    const registers = await client.from("pos_terminals").select("name").order("name");
    expect(registers.data).toEqual([{ name: "Register 1" }, { name: "Register 2" }]);
    const template = await client.from("app_invoice_templates").select("template_type, is_default").single();
    expect(template.data).toEqual({ template_type: "thermal_receipt", is_default: true });
    const business = await client.from("businesses").select("settings").single();
    expect(business.data).toMatchObject({ settings: { hardware: { card_mode: "standalone", card_machine_label: "Counter card machine" } } });
  });

  it.each([
    ["no hardware settings", {}, { card_mode: "standalone", card_machine_label: "Counter card machine" }],
    ["hardware without a card mode", { hardware: { paper_width: 58 } }, { paper_width: 58, card_mode: "standalone", card_machine_label: "Counter card machine" }],
    ["a card mode the owner chose", { hardware: { card_mode: "integrated" } }, { card_mode: "integrated" }],
  ])("gives a demo seeded before the card machine one once, over %s", async (_name, settings, hardware) => {
    await seedDemo(gateway.db, "Demo-Pass-1!");
    const demo = "(select p.business_id from public.user_profiles p join auth.users u on u.id = p.id where u.email = $1)";
    await gateway.sql(`update public.businesses set settings = $2::jsonb where id = ${demo}`, [DEMO_OWNER_EMAIL, JSON.stringify(settings)]);
    await gateway.sql("delete from korvane.seeds where name = 'demo-card-machine'");
    await seedDemo(gateway.db, "Demo-Pass-1!");
    const read = () => gateway.sql<{ hardware: unknown }>(`select settings -> 'hardware' as hardware from public.businesses where id = ${demo}`, [DEMO_OWNER_EMAIL]);
    expect((await read())[0]?.hardware).toEqual(hardware);

    // Once only: a later change of the owner's is not undone on the next start.
    await gateway.sql(`update public.businesses set settings = '{}'::jsonb where id = ${demo}`, [DEMO_OWNER_EMAIL]);
    await seedDemo(gateway.db, "Demo-Pass-1!");
    expect((await read())[0]?.hardware).toBeNull();
  });

  it("applies a demo password given on a later start", async () => {
    await seedDemo(gateway.db, "Demo-Pass-1!");
    expect(await applyDemoPassword(gateway.db, "Later-Pass-3!")).toBe(true);
    const [owner] = await gateway.sql<{ encrypted_password: string }>("select encrypted_password from auth.users where email = $1", [DEMO_OWNER_EMAIL]);
    expect(await verifyPassword("Later-Pass-3!", owner?.encrypted_password ?? null)).toBe(true);
    expect(await verifyPassword("Demo-Pass-1!", owner?.encrypted_password ?? null)).toBe(false);
    await signedInClient(gateway, { email: DEMO_OWNER_EMAIL, password: "Later-Pass-3!" });
  });
});
