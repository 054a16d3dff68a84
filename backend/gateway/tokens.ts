// Access tokens (HS256, signed with the gateway's secret) and the caller of a
// request, worked out from its `apikey` and `Authorization` headers.
import { timingSafeEqual } from "node:crypto";
import { SignJWT, jwtVerify, errors as joseErrors } from "jose";

export const TOKEN_ISSUER = "korvane-local";
export const ACCESS_TOKEN_SECONDS = 3600;

export interface UserClaims {
  sub: string;
  role: "authenticated";
  aud: "authenticated";
  email: string;
  session_id: string;
  exp: number;
  iat: number;
}

export type Caller = { role: "anon" } | { role: "authenticated"; userId: string; sessionId: string; claims: UserClaims };

export type TokenProblem = { kind: "missing_key" | "bad_key" | "expired" | "invalid"; message: string };

export type CallerResult = { ok: true; caller: Caller } | { ok: false; problem: TokenProblem };

const ANONYMOUS: Caller = Object.freeze({ role: "anon" });

/** Whether `text` is the known key, compared in constant time; a text of another length is refused before any copy. */
function sameText(text: string, known: Buffer): boolean {
  if (Buffer.byteLength(text) !== known.length) return false;
  return timingSafeEqual(Buffer.from(text), known);
}

// Verified tokens are remembered so that a till's steady stream of requests does not
// check the same signature again each time; the expiry is still checked on every use.
const VERIFIED_CACHE_SIZE = 1000;

export class Tokens {
  private readonly key: Uint8Array;
  private readonly anonKeyBytes: Buffer;
  private readonly verified = new Map<string, Caller & { role: "authenticated" }>();

  constructor(
    secret: string,
    readonly anonKey: string,
  ) {
    this.key = new TextEncoder().encode(secret);
    this.anonKeyBytes = Buffer.from(anonKey);
  }

  async issue(user: { id: string; email: string }, sessionId: string, nowSeconds = Math.floor(Date.now() / 1000)) {
    const expiresAt = nowSeconds + ACCESS_TOKEN_SECONDS;
    const token = await new SignJWT({
      role: "authenticated",
      email: user.email,
      session_id: sessionId,
      aal: "aal1",
      amr: [{ method: "password", timestamp: nowSeconds }],
      is_anonymous: false,
    })
      .setProtectedHeader({ alg: "HS256", typ: "JWT" })
      .setSubject(user.id)
      .setAudience("authenticated")
      .setIssuer(TOKEN_ISSUER)
      .setIssuedAt(nowSeconds)
      .setExpirationTime(expiresAt)
      .sign(this.key);
    return { token, expiresAt };
  }

  /** Checks a bearer token: the public key means the anonymous role, else a signed user token. */
  async verify(token: string): Promise<CallerResult> {
    if (sameText(token, this.anonKeyBytes)) return { ok: true, caller: ANONYMOUS };
    const known = this.verified.get(token);
    if (known) {
      if (known.claims.exp * 1000 > Date.now()) return { ok: true, caller: known };
      this.verified.delete(token);
      return { ok: false, problem: { kind: "expired", message: "JWT expired" } };
    }
    try {
      const { payload } = await jwtVerify(token, this.key, {
        algorithms: ["HS256"],
        issuer: TOKEN_ISSUER,
        audience: "authenticated",
        requiredClaims: ["sub", "exp", "session_id"],
      });
      // Only the signed-in role is ever taken from a token; it never names a database role.
      if (payload.role !== "authenticated" || typeof payload.sub !== "string" || typeof payload.session_id !== "string") {
        return { ok: false, problem: { kind: "invalid", message: "JWT claims are not valid" } };
      }
      const claims = payload as unknown as UserClaims;
      const caller = { role: "authenticated" as const, userId: claims.sub, sessionId: claims.session_id, claims };
      if (this.verified.size >= VERIFIED_CACHE_SIZE) this.verified.clear();
      this.verified.set(token, caller);
      return { ok: true, caller };
    } catch (error) {
      if (error instanceof joseErrors.JWTExpired) return { ok: false, problem: { kind: "expired", message: "JWT expired" } };
      return { ok: false, problem: { kind: "invalid", message: "Invalid JWT" } };
    }
  }

  /** The caller of an HTTP request. The public key must come with every request. */
  async caller(apikey: string | undefined, authorization: string | undefined): Promise<CallerResult> {
    if (!apikey) return { ok: false, problem: { kind: "missing_key", message: "No API key found in request" } };
    if (!sameText(apikey, this.anonKeyBytes)) return { ok: false, problem: { kind: "bad_key", message: "Invalid API key" } };
    if (!authorization) return { ok: true, caller: ANONYMOUS };
    const match = /^Bearer\s+(\S+)\s*$/i.exec(authorization);
    if (!match) return { ok: false, problem: { kind: "invalid", message: "Invalid JWT" } };
    return this.verify(match[1] as string);
  }
}

/**
 * The statement that puts a request's caller in force: for its transaction, or for
 * the session of a connection that only ever runs callers' statements.
 */
export function callerSetup(caller: Caller, quote: (text: string) => string, scope: "transaction" | "session" = "transaction"): string {
  const memo = setupMemo.get(caller);
  if (memo && memo.quote === quote) return memo[scope];
  const texts = { quote, transaction: buildCallerSetup(caller, quote, "transaction"), session: buildCallerSetup(caller, quote, "session") };
  setupMemo.set(caller, texts);
  return texts[scope];
}

// A verified caller is kept with its token, so its settings are written once per token.
const setupMemo = new WeakMap<Caller, { quote: (text: string) => string; transaction: string; session: string }>();

function buildCallerSetup(caller: Caller, quote: (text: string) => string, scope: "transaction" | "session"): string {
  const claims = caller.role === "anon" ? { role: "anon" } : caller.claims;
  const local = scope === "transaction" ? "true" : "false";
  return `select set_config('role', ${quote(caller.role)}, ${local}), set_config('request.jwt.claims', ${quote(JSON.stringify(claims))}, ${local})`;
}
