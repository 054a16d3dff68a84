// Shared set-up of the gateway suites: a gateway on the database the suite runs
// against (DATABASE_URL, else PGlite) and real supabase-js clients pointed at it.
import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import WebSocket from "ws";
import { startTestGateway, type TestGateway } from "../gateway/testing";

export function startGateway(): Promise<TestGateway> {
  return startTestGateway({ databaseUrl: process.env.DATABASE_URL });
}

export function anonymousClient(gateway: TestGateway): SupabaseClient {
  return createClient(gateway.url, gateway.anonKey, {
    auth: { persistSession: false, autoRefreshToken: false },
    // Node 20 has no WebSocket of its own.
    realtime: { transport: WebSocket as unknown as typeof globalThis.WebSocket },
  });
}

export async function signedInClient(gateway: TestGateway, user: { email: string; password: string }): Promise<SupabaseClient> {
  const client = anonymousClient(gateway);
  const { error } = await client.auth.signInWithPassword({ email: user.email, password: user.password });
  if (error) throw new Error(`sign-in failed: ${error.message}`);
  return client;
}

/** A business with a store and a signed-in owner. */
export async function tenant(gateway: TestGateway, name: string) {
  const business = await gateway.createBusiness({ name, settings: { currency_note: name } });
  const owner = await gateway.createUser({ businessId: business.id, role: "owner" });
  const client = await signedInClient(gateway, owner);
  return { business, owner, client };
}

export async function accessToken(client: SupabaseClient): Promise<string> {
  const { data } = await client.auth.getSession();
  if (!data.session) throw new Error("no session");
  return data.session.access_token;
}
