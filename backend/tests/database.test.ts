// Migrations apply once, also when two gateways start together, and a lost database
// answers 503 instead of a misleading error.
import { randomBytes } from "node:crypto";
import { copyFile, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { openDatabase, openPglite, type Database } from "../gateway/db";
import { listMigrations, migrate, MIGRATIONS_DIR } from "../gateway/migrate";
import { createGateway, type Gateway } from "../gateway/server";

const opened: { close(): Promise<void> }[] = [];

afterAll(async () => {
  for (const item of opened.reverse()) await item.close();
});

/** A database of its own on the server of DATABASE_URL, so that nothing has been applied yet. */
async function freshDatabaseUrl(): Promise<string | undefined> {
  if (!process.env.DATABASE_URL) return undefined;
  const admin = await openDatabase({ databaseUrl: process.env.DATABASE_URL });
  const name = `migrate_${randomBytes(4).toString("hex")}`;
  await admin.exec(`create database ${name}`);
  await admin.close();
  const url = new URL(process.env.DATABASE_URL);
  url.pathname = `/${name}`;
  return url.toString();
}

describe("migrations", () => {
  it("applies every file once, in order, when two gateways start at the same time", async () => {
    const databaseUrl = await freshDatabaseUrl();
    const first = databaseUrl ? await openDatabase({ databaseUrl }) : await openPglite();
    const second = databaseUrl ? await openDatabase({ databaseUrl }) : first;
    opened.push(first);
    if (second !== first) opened.push(second);

    const [appliedFirst, appliedSecond] = await Promise.all([migrate(first), migrate(second)]);
    const files = await listMigrations();
    expect([...appliedFirst, ...appliedSecond]).toEqual(expect.arrayContaining(files));
    expect(appliedFirst.length + appliedSecond.length).toBe(files.length);
    const rows = await first.query<{ name: string }>("select name from korvane.schema_migrations order by name");
    expect(rows.map((row) => row.name)).toEqual(files);
    expect(await migrate(first)).toEqual([]);
  });

  it("keeps the rows stored before the bounds of a sale and of the print audit, and checks new ones", async () => {
    const databaseUrl = await freshDatabaseUrl();
    const db = databaseUrl ? await openDatabase({ databaseUrl }) : await openPglite();
    opened.push(db);
    const earlier = await mkdtemp(path.join(tmpdir(), "korvane-migrations-"));
    try {
      const files = await listMigrations();
      const before = files.filter((name) => name < "0011");
      for (const name of before) await copyFile(path.join(MIGRATIONS_DIR, name), path.join(earlier, name));
      expect(await migrate(db, earlier)).toEqual(before);
    } finally {
      await rm(earlier, { recursive: true, force: true });
    }
    const [business] = await db.query<{ id: string }>("insert into businesses (name) values ('Old shop') returning id::text as id");
    const longKey = "k".repeat(300);
    await db.query("insert into invoices (business_id, invoice_number, idempotency_key) values ($1, 'INV-000001', $2)", [business!.id, longKey]);
    const lostInvoice = "00000000-0000-4000-8000-0000000000ee";
    await db.query("insert into print_job_history (business_id, invoice_id, status, created_at) values ($1, $2, 'success', '2001-01-01Z')", [business!.id, lostInvoice]);

    expect(await migrate(db)).toEqual((await listMigrations()).filter((name) => name >= "0011"));
    expect(await db.query("select idempotency_key from invoices where business_id = $1", [business!.id])).toEqual([{ idempotency_key: longKey }]);
    expect(await db.query("select invoice_id::text as invoice_id, created_at::date::text as day from print_job_history where business_id = $1", [business!.id])).toEqual([
      { invoice_id: lostInvoice, day: "2001-01-01" },
    ]);
    await expect(db.query("insert into print_job_history (business_id, invoice_id, status) values ($1, $2, 'success')", [business!.id, lostInvoice])).rejects.toMatchObject({
      code: "22023",
    });
  });
});

describe("a lost database", () => {
  it("answers 503 while the database cannot be reached, and serves again after", async () => {
    const real = await openPglite();
    let reachable = true;
    const lost = Object.assign(new Error("connect ECONNREFUSED 127.0.0.1:5432"), { code: "ECONNREFUSED" });
    const flaky: Database = {
      kind: real.kind,
      query: (text, params) => real.query(text, params),
      exec: (text) => real.exec(text),
      transaction: (setup, work) => (reachable ? real.transaction(setup, work) : Promise.reject(lost)),
      statementAs: (setup, text, params) => (reachable ? real.statementAs(setup, text, params) : Promise.reject(lost)),
      close: () => real.close(),
    };
    const anonKey = "sb_publishable_outage";
    const gateway: Gateway = await createGateway({ db: flaky, jwtSecret: randomBytes(32).toString("hex"), anonKey, log: () => undefined });
    opened.push(flaky, gateway);
    const url = await gateway.listen(0);
    const read = () => fetch(`${url}/rest/v1/stores?select=id`, { headers: { apikey: anonKey } });

    reachable = false;
    const down = await read();
    expect(down.status).toBe(503);
    expect(await down.json()).toMatchObject({ code: "PGRST001", message: "Could not connect to the database" });
    reachable = true;
    expect((await read()).status).toBe(200);
  });
});
