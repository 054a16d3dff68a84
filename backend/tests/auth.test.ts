// Password sign-in, refresh-token rotation, the signed-in user and sign-out.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { TestGateway } from "../gateway/testing";
import { anonymousClient, startGateway } from "./support";

let gateway: TestGateway;
let user: { id: string; email: string; password: string };

beforeAll(async () => {
  gateway = await startGateway();
  const business = await gateway.createBusiness({ name: "Shop A" });
  user = await gateway.createUser({ businessId: business.id, email: "Owner@Example.test" });
});

afterAll(async () => {
  await gateway?.stop();
});

async function token(grant: string, body: unknown) {
  const response = await fetch(`${gateway.url}/auth/v1/token?grant_type=${grant}`, {
    method: "POST",
    headers: { apikey: gateway.anonKey, "content-type": "application/json" },
    body: JSON.stringify(body),
  });
  return { status: response.status, body: (await response.json()) as Record<string, unknown> };
}

describe("sign-in", () => {
  it("signs in with the password, whatever the e-mail's letter case, and answers the user", async () => {
    const client = anonymousClient(gateway);
    const { data, error } = await client.auth.signInWithPassword({ email: "owner@example.test", password: user.password });
    expect(error).toBeNull();
    expect(data.session?.token_type).toBe("bearer");
    expect(data.user).toMatchObject({ id: user.id, email: "Owner@Example.test", aud: "authenticated", role: "authenticated" });
    const fetched = await client.auth.getUser();
    expect(fetched.data.user?.id).toBe(user.id);
  });

  it.each([
    ["a wrong password", () => ({ email: user.email, password: `${user.password}x` })],
    ["an unknown e-mail", () => ({ email: "nobody@example.test", password: user.password })],
  ])("refuses %s with the same message", async (_, credentials) => {
    const { data, error } = await anonymousClient(gateway).auth.signInWithPassword(credentials());
    expect(data.session).toBeNull();
    expect(error?.message).toBe("Invalid login credentials");
    expect(error?.status).toBe(400);
  });

  it("refuses an unknown grant and a body that is not JSON", async () => {
    expect((await token("magic", { email: user.email })).body).toMatchObject({ code: "unsupported_grant_type" });
    const response = await fetch(`${gateway.url}/auth/v1/token?grant_type=password`, {
      method: "POST",
      headers: { apikey: gateway.anonKey, "content-type": "application/json" },
      body: "{",
    });
    expect(response.status).toBe(400);
  });
});

describe("refresh and sign-out", () => {
  it("rotates the refresh token and refuses the used one", async () => {
    const first = await token("password", { email: user.email, password: user.password });
    const second = await token("refresh_token", { refresh_token: first.body.refresh_token });
    expect(second.status).toBe(200);
    expect(second.body.refresh_token).not.toBe(first.body.refresh_token);
    const replay = await token("refresh_token", { refresh_token: first.body.refresh_token });
    expect(replay).toMatchObject({ status: 400, body: { code: "refresh_token_already_used" } });
    const unknown = await token("refresh_token", { refresh_token: "made-up" });
    expect(unknown).toMatchObject({ status: 400, body: { code: "refresh_token_not_found" } });
  });

  it("ends the session on sign-out: its refresh token and user lookup stop working", async () => {
    const client = anonymousClient(gateway);
    await client.auth.signInWithPassword({ email: user.email, password: user.password });
    const session = (await client.auth.getSession()).data.session;
    expect((await client.auth.signOut()).error).toBeNull();

    const refresh = await token("refresh_token", { refresh_token: session?.refresh_token });
    expect(refresh.status).toBe(400);
    const lookup = await fetch(`${gateway.url}/auth/v1/user`, {
      headers: { apikey: gateway.anonKey, authorization: `Bearer ${session?.access_token}` },
    });
    expect(lookup.status).toBe(403);
  });
});
