// Error answers in the shapes the client library expects: PostgREST's JSON object
// for the data interface, the auth service's object for sign-in, and `{ error }`
// for functions.
import type { DatabaseError } from "./db";

export interface RestError {
  code: string;
  message: string;
  details: string | null;
  hint: string | null;
}

export class RestFailure extends Error {
  constructor(
    readonly status: number,
    readonly body: RestError,
  ) {
    super(body.message);
  }
}

export function restFailure(status: number, code: string, message: string, details: string | null = null, hint: string | null = null): RestFailure {
  return new RestFailure(status, { code, message, details, hint });
}

/** The HTTP status PostgREST gives a PostgreSQL error code. */
export function statusForSqlState(code: string, signedIn: boolean): number {
  if (code === "42501") return signedIn ? 403 : 401;
  if (code === "23503" || code === "23505" || code === "40001" || code === "40P01") return 409;
  if (code === "25006") return 405;
  if (code === "42883" || code === "42P01") return 404;
  if (code === "P0002") return 404;
  if (code === "P0001") return 400;
  if (code.startsWith("08") || code.startsWith("53")) return 503;
  if (code.startsWith("28") || code.startsWith("0L") || code.startsWith("0P")) return 403;
  if (/^(09|25|2D|38|39|3B|40|54|55|57|58|F0|HV|P0|XX)/.test(code)) return 500;
  return 400;
}

export function fromDatabaseError(error: DatabaseError, signedIn: boolean): RestFailure {
  const code = error.code ?? "XX000";
  return new RestFailure(statusForSqlState(code, signedIn), {
    code,
    message: error.message,
    details: error.detail ?? null,
    hint: error.hint ?? null,
  });
}
