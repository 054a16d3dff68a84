// Creating businesses and accounts as the database owner: used by the demo seed and
// by tests. The page itself cannot create either.
import type { Queryable } from "./db";
import { hashPassword } from "./passwords";

export interface NewBusiness {
  name?: string;
  currency?: string;
  settings?: Record<string, unknown>;
  storeName?: string;
}

export async function createBusiness(db: Queryable, options: NewBusiness = {}): Promise<{ id: string; storeId: string }> {
  const [business] = await db.query<{ id: string }>(
    "insert into public.businesses (name, currency, settings) values ($1, $2, $3::jsonb) returning id::text as id",
    [options.name ?? "Test Business", options.currency ?? "USD", JSON.stringify(options.settings ?? {})],
  );
  const id = (business as { id: string }).id;
  const [store] = await db.query<{ id: string }>(
    "insert into public.stores (business_id, name) values ($1, $2) returning id::text as id",
    [id, options.storeName ?? "Main Store"],
  );
  return { id, storeId: (store as { id: string }).id };
}

export interface NewUser {
  email: string;
  password: string;
  businessId?: string | null;
  role?: string;
  fullName?: string;
}

export async function createUser(db: Queryable, options: NewUser): Promise<{ id: string; email: string }> {
  const [user] = await db.query<{ id: string }>(
    "insert into auth.users (email, encrypted_password) values ($1, $2) returning id::text as id",
    [options.email, await hashPassword(options.password)],
  );
  const id = (user as { id: string }).id;
  await db.query(
    "insert into public.user_profiles (id, business_id, full_name, role, email) values ($1, $2, $3, $4, $5)",
    [id, options.businessId ?? null, options.fullName ?? options.email, options.role ?? "owner", options.email],
  );
  return { id, email: options.email };
}
