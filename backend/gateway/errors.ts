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
  // A program limit (a value too long for an index, too many arguments, too deep an
  // expression) is reached by what the caller sent, not by a fault of the server.
  if (code.startsWith("54")) return 400;
  if (/^(09|25|2D|38|39|3B|40|55|57|58|F0|HV|P0|XX)/.test(code)) return 500;
  return 400;
}

export function fromDatabaseError(error: DatabaseError, signedIn: boolean): RestFailure {
  const code = error.code ?? "XX000";
  if (code === "54000") {
    // Such as "index row size 3016 exceeds btree version 4 maximum 2704 for index …":
    // said plainly, with the database's own words as the details.
    return new RestFailure(400, {
      code,
      message: "A value in the request is too long to be stored",
      details: error.message,
      hint: "Send a shorter value.",
    });
  }
  return new RestFailure(statusForSqlState(code, signedIn), {
    code,
    message: error.message,
    details: error.detail ?? null,
    hint: error.hint ?? null,
  });
}
