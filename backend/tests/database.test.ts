// Migrations apply once, also when two gateways start together, and a lost database
// answers 503 instead of a misleading error.
import { randomBytes } from "node:crypto";
import { afterAll, describe, expect, it } from "vitest";
import { openDatabase, openPglite, type Database } from "../gateway/db";
import { listMigrations, migrate } from "../gateway/migrate";
import { createGateway, type Gateway } from "../gateway/server";

const opened: { close(): Promise<void> }[] = [];

afterAll(async () => {
  for (const item of opened.reverse()) await item.close();
});

describe("migrations", () => {
  it("applies every file once, in order, when two gateways start at the same time", async () => {
    let databaseUrl: string | undefined;
    if (process.env.DATABASE_URL) {
      // A database of its own, so that nothing has been applied yet.
      const admin = await openDatabase({ databaseUrl: process.env.DATABASE_URL });
      const name = `migrate_${randomBytes(4).toString("hex")}`;
      await admin.exec(`create database ${name}`);
      await admin.close();
      const url = new URL(process.env.DATABASE_URL);
      url.pathname = `/${name}`;
      databaseUrl = url.toString();
    }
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
