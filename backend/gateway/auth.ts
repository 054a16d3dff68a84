// /auth/v1: password sign-in, token refresh, the signed-in user and sign-out, in the
// shapes auth-js reads. Refresh tokens are random, stored only as hashes, and
// rotated on every use; a replayed token is refused.
import { createHash, randomBytes } from "node:crypto";
import type { Context, Hono } from "hono";
import { isDatabaseError, type Database, type Queryable } from "./db";
import { bodyText } from "./http";
import { parseJson } from "./json";
import { verifyPassword } from "./passwords";
import { ACCESS_TOKEN_SECONDS, type Tokens } from "./tokens";

const API_VERSION = "2024-01-01";

interface UserRow {
  id: string;
  email: string;
  encrypted_password: string;
  raw_user_meta_data: Record<string, unknown> | null;
  email_confirmed_at: Date | string | null;
  last_sign_in_at: Date | string | null;
  created_at: Date | string;
  updated_at: Date | string;
}

function iso(value: Date | string | null): string | null {
  if (value === null) return null;
  return (value instanceof Date ? value : new Date(value)).toISOString();
}

export function publicUser(row: UserRow) {
  return {
    id: row.id,
    aud: "authenticated",
    role: "authenticated",
    email: row.email,
    email_confirmed_at: iso(row.email_confirmed_at),
    phone: "",
    confirmed_at: iso(row.email_confirmed_at),
    last_sign_in_at: iso(row.last_sign_in_at),
    app_metadata: { provider: "email", providers: ["email"] },
    user_metadata: row.raw_user_meta_data ?? {},
    identities: [],
    created_at: iso(row.created_at),
    updated_at: iso(row.updated_at),
    is_anonymous: false,
  };
}

function hashToken(token: string): string {
  return createHash("sha256").update(token).digest("hex");
}

function authError(status: number, code: string, message: string): Response {
  return new Response(JSON.stringify({ code, error_code: code, msg: message, message }), {
    status,
    headers: { "content-type": "application/json; charset=utf-8", "x-supabase-api-version": API_VERSION },
  });
}

function authJson(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), {
    status,
    headers: { "content-type": "application/json; charset=utf-8", "x-supabase-api-version": API_VERSION },
  });
}

const USER_COLUMNS =
  "id, email, encrypted_password, raw_user_meta_data, email_confirmed_at, last_sign_in_at, created_at, updated_at";

export interface AuthDeps {
  db: Database;
  tokens: Tokens;
  log: (line: string) => void;
}

export function mountAuth(app: Hono, deps: AuthDeps) {
  const { db, tokens } = deps;

  async function issueSession(tx: Queryable, user: UserRow, sessionId: string) {
    const refreshToken = randomBytes(32).toString("base64url");
    await tx.query("insert into auth.refresh_tokens (token_hash, session_id, user_id) values ($1, $2, $3)", [
      hashToken(refreshToken),
      sessionId,
      user.id,
    ]);
    const { token, expiresAt } = await tokens.issue(user, sessionId);
    return {
      access_token: token,
      token_type: "bearer",
      expires_in: ACCESS_TOKEN_SECONDS,
      expires_at: expiresAt,
      refresh_token: refreshToken,
      user: publicUser(user),
    };
  }

  async function readBody(c: Context): Promise<Record<string, unknown> | null> {
    try {
      const body: unknown = parseJson(await bodyText(c));
      return typeof body === "object" && body !== null && !Array.isArray(body) ? (body as Record<string, unknown>) : null;
    } catch {
      return null;
    }
  }

  async function checkKey(c: Context): Promise<Response | null> {
    const apikey = c.req.header("apikey") ?? c.req.query("apikey");
    const result = await tokens.caller(apikey, undefined);
    if (result.ok) return null;
    return authError(401, "no_authorization", result.problem.message);
  }

  app.post("/auth/v1/token", async (c) => {
    const keyProblem = await checkKey(c);
    if (keyProblem) return keyProblem;
    const grant = c.req.query("grant_type");
    const body = await readBody(c);
    if (!body) return authError(400, "bad_json", "Could not parse request body as JSON");

    if (grant === "password") {
      const email = typeof body.email === "string" ? body.email.trim() : "";
      const password = typeof body.password === "string" ? body.password : "";
      if (!email || !password) return authError(400, "validation_failed", "An email address and a password are required");
      // An address the database cannot read as text (one with a NUL) names no account.
      const [user] = await db
        .query<UserRow>(`select ${USER_COLUMNS} from auth.users where lower(email) = lower($1)`, [email])
        .catch((error: unknown) => {
          if (isDatabaseError(error) && error.code?.startsWith("22")) return [] as UserRow[];
          throw error;
        });
      const valid = await verifyPassword(password, user?.encrypted_password ?? null);
      if (!user || !valid) return authError(400, "invalid_credentials", "Invalid login credentials");
      const session = await db.transaction("", async (tx) => {
        const [signedIn] = await tx.query<UserRow>(
          `update auth.users set last_sign_in_at = now() where id = $1 returning ${USER_COLUMNS}`,
          [user.id],
        );
        const [created] = await tx.query<{ id: string }>("insert into auth.sessions (user_id) values ($1) returning id", [user.id]);
        return issueSession(tx, signedIn ?? user, (created as { id: string }).id);
      });
      return authJson(200, session);
    }

    if (grant === "refresh_token") {
      const refreshToken = typeof body.refresh_token === "string" ? body.refresh_token : "";
      if (!refreshToken) return authError(400, "validation_failed", "A refresh token is required");
      const outcome = await db.transaction("", async (tx) => {
        // The row lock makes two refreshes of one token race to a single winner.
        const [stored] = await tx.query<{ session_id: string; user_id: string; revoked: boolean }>(
          "select session_id, user_id, revoked from auth.refresh_tokens where token_hash = $1 for update",
          [hashToken(refreshToken)],
        );
        if (!stored) return authError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
        if (stored.revoked) return authError(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
        await tx.query("update auth.refresh_tokens set revoked = true where token_hash = $1", [hashToken(refreshToken)]);
        const [user] = await tx.query<UserRow>(`select ${USER_COLUMNS} from auth.users where id = $1`, [stored.user_id]);
        if (!user) return authError(400, "user_not_found", "User from refresh token not found");
        return authJson(200, await issueSession(tx, user, stored.session_id));
      });
      return outcome;
    }

    return authError(400, "unsupported_grant_type", "Unsupported grant type");
  });

  async function signedIn(c: Context) {
    const keyProblem = await checkKey(c);
    if (keyProblem) return { problem: keyProblem };
    const result = await tokens.caller(c.req.header("apikey") ?? c.req.query("apikey"), c.req.header("authorization"));
    if (!result.ok) return { problem: authError(401, "bad_jwt", `invalid JWT: ${result.problem.message}`) };
    if (result.caller.role !== "authenticated") {
      return { problem: authError(401, "no_authorization", "This endpoint requires a valid Bearer token") };
    }
    const [session] = await db.query<{ id: string }>("select id from auth.sessions where id = $1", [result.caller.sessionId]);
    if (!session) return { problem: authError(403, "session_not_found", "Session from session_id claim in JWT does not exist") };
    return { caller: result.caller };
  }

  app.get("/auth/v1/user", async (c) => {
    const { problem, caller } = await signedIn(c);
    if (problem) return problem;
    const [user] = await db.query<UserRow>(`select ${USER_COLUMNS} from auth.users where id = $1`, [caller.userId]);
    if (!user) return authError(404, "user_not_found", "User from sub claim in JWT does not exist");
    return authJson(200, publicUser(user));
  });

  app.post("/auth/v1/logout", async (c) => {
    const { problem, caller } = await signedIn(c);
    if (problem) return problem;
    const scope = c.req.query("scope") ?? "global";
    if (scope === "local") {
      await db.query("delete from auth.sessions where id = $1", [caller.sessionId]);
    } else if (scope === "others") {
      await db.query("delete from auth.sessions where user_id = $1 and id <> $2", [caller.userId, caller.sessionId]);
    } else if (scope === "global") {
      await db.query("delete from auth.sessions where user_id = $1", [caller.userId]);
    } else {
      return authError(400, "validation_failed", "Unsupported logout scope");
    }
    return new Response(null, { status: 204 });
  });

  app.all("/auth/v1/*", (c) => authError(404, "not_found", `${new URL(c.req.url).pathname} is not offered by this backend`));
}
