// A gateway for tests: in-process, on a random loopback port, on PGlite in memory or
// on the PostgreSQL server named by `databaseUrl`.
import { randomBytes, randomUUID } from "node:crypto";
import { createBusiness, createUser, type NewBusiness } from "./accounts";
import { openDatabase, type Database } from "./db";
import { createGateway, type Gateway } from "./server";

export interface TestGateway {
  url: string;
  anonKey: string;
  jwtSecret: string;
  db: Database;
  gateway: Gateway;
  /** A business with one store. */
  createBusiness(options?: NewBusiness): Promise<{ id: string; storeId: string }>;
  /** An account with a profile; e-mail and password are generated when not given. */
  createUser(options?: { businessId?: string | null; role?: string; email?: string; password?: string; fullName?: string }): Promise<{
    id: string;
    email: string;
    password: string;
  }>;
  /** A statement as the database owner (row-level security does not apply). */
  sql<T = Record<string, unknown>>(text: string, params?: unknown[]): Promise<T[]>;
  stop(): Promise<void>;
}

export async function startTestGateway(options: { databaseUrl?: string; anonKey?: string } = {}): Promise<TestGateway> {
  const db = await openDatabase({ databaseUrl: options.databaseUrl });
  const jwtSecret = randomBytes(32).toString("hex");
  const anonKey = options.anonKey ?? `sb_publishable_test_${randomBytes(8).toString("hex")}`;
  const silent = () => undefined;
  let gateway: Gateway;
  try {
    gateway = await createGateway({ db, jwtSecret, anonKey, log: process.env.KORVANE_GATEWAY_LOG ? undefined : silent });
  } catch (error) {
    await db.close();
    throw error;
  }
  const url = await gateway.listen(0);
  return {
    url,
    anonKey,
    jwtSecret,
    db,
    gateway,
    createBusiness: (business) => createBusiness(db, business),
    async createUser(user = {}) {
      const email = user.email ?? `user-${randomUUID()}@example.test`;
      const password = user.password ?? `Pw-${randomBytes(9).toString("base64url")}9!`;
      const created = await createUser(db, { ...user, email, password });
      return { ...created, password };
    },
    sql: (text, params) => db.query(text, params),
    async stop() {
      await gateway.close();
      await db.close();
    },
  };
}
