// /rest/v1: tables and remote procedures in the PostgREST dialect of supabase-js.
import type { Context, Hono } from "hono";
import type { Database } from "./db";
import { isConnectionFailure, isDatabaseError, quoteLiteral } from "./db";
import { fromDatabaseError, RestFailure, restFailure } from "./errors";
import { bodyText, header } from "./http";
import { holdsNonFiniteNumber, JsonTooDeep, parseJson, topLevelArrayLengths } from "./json";
import type { SchemaCache } from "./schema";
import {
  findProcedure,
  findTable,
  insertStatement,
  procedureStatement,
  readStatements,
  updateStatement,
} from "./rest-query";
import { callerSetup, type Caller, type Tokens } from "./tokens";

export interface RestDeps {
  db: Database;
  tokens: Tokens;
  schema: () => SchemaCache;
  log: (line: string) => void;
}

const OBJECT_MEDIA_TYPE = "application/vnd.pgrst.object+json";

interface Preferences {
  returnRepresentation: boolean;
  countExact: boolean;
  rollback: boolean;
}

function preferences(header: string | undefined): Preferences {
  const values = (header ?? "").split(",").map((value) => value.trim());
  return {
    returnRepresentation: values.includes("return=representation"),
    countExact: values.some((value) => /^count=(exact|planned|estimated)$/.test(value)),
    rollback: values.includes("tx=rollback"),
  };
}

function wantsObject(c: Context): boolean {
  return (header(c, "accept") ?? "").includes(OBJECT_MEDIA_TYPE);
}

function jsonResponse(status: number, body: string | null, headers: Record<string, string> = {}): Response {
  return new Response(body, {
    status,
    headers: body === null ? headers : { "content-type": "application/json; charset=utf-8", ...headers },
  });
}

function failureResponse(failure: RestFailure): Response {
  return jsonResponse(failure.status, JSON.stringify(failure.body));
}

async function authenticate(c: Context, tokens: Tokens): Promise<Caller> {
  const apikey = header(c, "apikey") ?? c.req.query("apikey");
  const result = await tokens.caller(apikey, header(c, "authorization"));
  if (result.ok) return result.caller;
  const { kind, message } = result.problem;
  if (kind === "missing_key") throw restFailure(401, "PGRST301", message, null, "No `apikey` request header or url param was found.");
  if (kind === "expired") throw restFailure(401, "PGRST303", message);
  throw restFailure(401, "PGRST301", message);
}

function checkProfile(c: Context) {
  const profile = header(c, "accept-profile") ?? header(c, "content-profile");
  if (profile && profile !== "public") {
    throw restFailure(406, "PGRST106", "The schema must be one of the following: public", null, `Invalid schema: ${profile}`);
  }
}

function parseBody(text: string, notJson: string): unknown {
  let body: unknown;
  try {
    body = parseJson(text);
  } catch (error) {
    if (error instanceof JsonTooDeep) throw restFailure(400, "PGRST102", "Empty or invalid json", error.message);
    throw restFailure(400, "PGRST102", "Empty or invalid json", notJson);
  }
  // Refused as the database refuses a number too large for its column, rather than
  // passed on as null.
  if (holdsNonFiniteNumber(body)) {
    throw restFailure(400, "22003", "numeric field overflow", "A number in the request body is too large to be represented.");
  }
  return body;
}

// The bounds of a sale's lists, as create_pos_sale states them (same code, same text),
// checked before the arguments go to the database: it reads a whole list before it can
// count it, and a body of a few hundred thousand empty lines keeps the embedded database,
// and every other caller waiting for it, busy for seconds. The database keeps its own check.
const MAX_SALE_LINES = 1000;
const MAX_SALE_PAYMENTS = 100;

function checkSaleSize(procedure: string, lines: number | undefined, payments: number | undefined) {
  if (procedure !== "create_pos_sale") return;
  if (lines !== undefined && lines > MAX_SALE_LINES) {
    throw restFailure(400, "22023", `A sale can have at most ${MAX_SALE_LINES} lines; this one has ${lines}.`);
  }
  if (payments !== undefined && payments > MAX_SALE_PAYMENTS) {
    throw restFailure(400, "22023", `A sale can have at most ${MAX_SALE_PAYMENTS} payments.`);
  }
}

const listLength = (value: unknown) => (Array.isArray(value) ? value.length : undefined);

async function readJson(c: Context): Promise<unknown> {
  return parseBody(await bodyText(c), "The request body is not valid JSON");
}

/** Refuses an answer of the object media type that is not exactly one row. */
function checkSingleRow(rowCount: number) {
  if (rowCount !== 1) {
    throw restFailure(406, "PGRST116", "JSON object requested, multiple (or no) rows returned", `The result contains ${rowCount} rows`);
  }
}

function rowsAnswer(
  c: Context,
  okStatus: number,
  body: string,
  rowCount: number,
  extraHeaders: Record<string, string>,
  method: string,
): Response {
  if (wantsObject(c)) {
    checkSingleRow(rowCount);
    // The rows come as json_agg's text of one element: "[" + the row + "]".
    const object = body.slice(1, -1);
    return new Response(method === "HEAD" ? null : object, {
      status: okStatus,
      headers: { "content-type": `${OBJECT_MEDIA_TYPE}; charset=utf-8`, ...extraHeaders },
    });
  }
  return jsonResponse(okStatus, method === "HEAD" ? null : body, extraHeaders);
}

export function mountRest(app: Hono, deps: RestDeps) {
  const { db, tokens } = deps;

  // Runs a request's statements as its caller, mapping database errors to PostgREST's.
  async function asCaller<T>(caller: Caller, rollback: boolean, work: Parameters<Database["transaction"]>[1], readOnly = false): Promise<T> {
    const setup = readOnly ? `set transaction read only; ${callerSetup(caller, quoteLiteral)}` : callerSetup(caller, quoteLiteral);
    try {
      if (!rollback) return (await db.transaction(setup, work)) as T;
      let answer: unknown;
      await db
        .transaction(setup, async (tx) => {
          answer = await work(tx);
          throw ROLLBACK;
        })
        .catch((error) => {
          if (error !== ROLLBACK) throw error;
        });
      return answer as T;
    } catch (error) {
      if (isDatabaseError(error)) throw fromDatabaseError(error, caller.role === "authenticated");
      throw error;
    }
  }

  // A request of one statement needs no explicit transaction.
  async function statementAsCaller<T>(caller: Caller, text: string, params: unknown[]): Promise<T[]> {
    try {
      return await db.statementAs<T>(
        { transaction: callerSetup(caller, quoteLiteral), session: callerSetup(caller, quoteLiteral, "session") },
        text,
        params,
      );
    } catch (error) {
      if (isDatabaseError(error)) throw fromDatabaseError(error, caller.role === "authenticated");
      throw error;
    }
  }

  // A write whose caller asked for one object runs with its row-count check in one
  // transaction: a write that touched any other number of rows is refused and undone.
  async function writeAsCaller(
    caller: Caller,
    statement: { text: string; params: unknown[] },
    rollback: boolean,
    single: boolean,
  ): Promise<{ body: string; row_count: number }[]> {
    if (!rollback && !single) return statementAsCaller(caller, statement.text, statement.params);
    return asCaller(caller, rollback, async (tx) => {
      const rows = await tx.query<{ body: string; row_count: number }>(statement.text, statement.params);
      if (single) checkSingleRow(rows[0]?.row_count ?? 0);
      return rows;
    });
  }

  async function handle(c: Context, work: () => Promise<Response>): Promise<Response> {
    try {
      checkProfile(c);
      return await work();
    } catch (error) {
      if (error instanceof RestFailure) return failureResponse(error);
      if (isConnectionFailure(error)) {
        return failureResponse(restFailure(503, "PGRST001", "Could not connect to the database", error instanceof Error ? error.message : null));
      }
      deps.log(`rest: ${c.req.method} ${new URL(c.req.url).pathname} failed: ${error instanceof Error ? error.message : String(error)}`);
      return failureResponse(restFailure(500, "PGRST000", "The request could not be completed"));
    }
  }

  const read = (c: Context) =>
    handle(c, async () => {
      const caller = await authenticate(c, tokens);
      const table = findTable(deps.schema(), c.req.param("table") as string);
      const query = new URL(c.req.url).searchParams;
      const prefer = preferences(header(c, "prefer"));
      const statements = readStatements(table, query);
      const result = prefer.countExact ? await asCaller<{ body: string; rowCount: number; total: number | null }>(caller, false, async (tx) => {
        const [rows] = await tx.query<{ body: string; row_count: number }>(statements.rows.text, statements.rows.params);
        let total: number | null = null;
        if (prefer.countExact) {
          const [counted] = await tx.query<{ total: number }>(statements.count.text, statements.count.params);
          total = counted?.total ?? 0;
        }
        return { body: rows?.body ?? "[]", rowCount: rows?.row_count ?? 0, total };
      }) : await statementAsCaller<{ body: string; row_count: number }>(caller, statements.rows.text, statements.rows.params).then(
        ([rows]) => ({ body: rows?.body ?? "[]", rowCount: rows?.row_count ?? 0, total: null }),
      );
      const offset = Number(query.get("offset") ?? 0);
      const range = result.rowCount > 0 ? `${offset}-${offset + result.rowCount - 1}` : "*";
      const headers = { "content-range": `${range}/${result.total ?? "*"}` };
      return rowsAnswer(c, 200, result.body, result.rowCount, headers, c.req.method);
    });

  app.get("/rest/v1/:table", read);
  app.on("HEAD", "/rest/v1/:table", read);

  app.post("/rest/v1/:table", (c) =>
    handle(c, async () => {
      const caller = await authenticate(c, tokens);
      const table = findTable(deps.schema(), c.req.param("table"));
      if (/resolution=/.test(header(c, "prefer") ?? "")) {
        // Answered plainly rather than run as a plain insert that would act differently.
        throw restFailure(501, "PGRST127", "Upsert is not offered by this backend", "Insert, or update by filters, instead");
      }
      const body = await readJson(c);
      const prefer = preferences(header(c, "prefer"));
      const single = wantsObject(c);
      const statement = insertStatement(table, new URL(c.req.url).searchParams, body, prefer.returnRepresentation || single);
      const rows = await writeAsCaller(caller, statement, prefer.rollback, single);
      // An empty text rather than no body: the answer is then written without building a web Response.
      if (!prefer.returnRepresentation) return new Response("", { status: 201, headers: {} });
      return rowsAnswer(c, 201, rows[0]?.body ?? "[]", rows[0]?.row_count ?? 0, {}, "POST");
    }),
  );

  app.patch("/rest/v1/:table", (c) =>
    handle(c, async () => {
      const caller = await authenticate(c, tokens);
      const table = findTable(deps.schema(), c.req.param("table"));
      const body = await readJson(c);
      const prefer = preferences(header(c, "prefer"));
      const single = wantsObject(c);
      const statement = updateStatement(table, new URL(c.req.url).searchParams, body, prefer.returnRepresentation || single);
      const rows = await writeAsCaller(caller, statement, prefer.rollback, single);
      if (!prefer.returnRepresentation) return jsonResponse(204, null);
      return rowsAnswer(c, 200, rows[0]?.body ?? "[]", rows[0]?.row_count ?? 0, {}, "PATCH");
    }),
  );

  const rpc = (c: Context) =>
    handle(c, async () => {
      const caller = await authenticate(c, tokens);
      const name = c.req.param("fn") as string;
      let args: Record<string, unknown>;
      if (c.req.method === "POST") {
        const text = await bodyText(c);
        // Counted in the text first (at any depth: the count keeps no stack): parsing a body
        // of a few hundred thousand lines would itself hold up every other request for a while.
        if (name === "create_pos_sale") {
          const lengths = topLevelArrayLengths(text);
          checkSaleSize(name, lengths.get("p_items"), lengths.get("p_payments"));
        }
        const body = text.trim() === "" ? {} : parseBody(text, "The request body is not valid JSON");
        if (typeof body !== "object" || body === null || Array.isArray(body)) {
          throw restFailure(400, "PGRST102", "Empty or invalid json", "Procedure arguments must be a JSON object");
        }
        args = body as Record<string, unknown>;
      } else {
        // The public key may come in the query; it is the caller's key, not an argument.
        const query = new URL(c.req.url).searchParams;
        query.delete("apikey");
        args = Object.fromEntries(query);
      }
      const procedure = findProcedure(deps.schema(), name, Object.keys(args));
      // GET and HEAD must not change anything: only procedures declared STABLE or
      // IMMUTABLE answer them, and those run in a read-only transaction, so one that
      // calls a procedure that writes fails too (25006, also 405).
      const readOnly = c.req.method !== "POST";
      if (readOnly && !procedure.readOnly) {
        throw restFailure(
          405,
          "25006",
          `The function public.${name} can change data, so it cannot be called with ${c.req.method}`,
          "Only functions declared STABLE or IMMUTABLE can be called with GET or HEAD.",
          "Call it with POST.",
        );
      }
      // Names written with escapes are not found in the text; the parsed arguments tell.
      checkSaleSize(name, listLength(args.p_items), listLength(args.p_payments));
      const statement = procedureStatement(procedure, args);
      const prefer = preferences(header(c, "prefer"));
      const rows =
        prefer.rollback || readOnly
          ? await asCaller<{ body: string | null }[]>(caller, prefer.rollback, (tx) => tx.query(statement.text, statement.params), readOnly)
          : await statementAsCaller<{ body: string | null }>(caller, statement.text, statement.params);
      if (statement.returnsVoid || c.req.method === "HEAD") return jsonResponse(statement.returnsVoid ? 204 : 200, null);
      return jsonResponse(200, rows[0]?.body ?? "null");
    });

  app.post("/rest/v1/rpc/:fn", rpc);
  app.get("/rest/v1/rpc/:fn", rpc);
  app.on("HEAD", "/rest/v1/rpc/:fn", rpc);

  app.on(["PUT", "DELETE"], "/rest/v1/:table", (c) =>
    handle(c, async () => {
      await authenticate(c, tokens);
      throw restFailure(405, "PGRST117", `Unsupported HTTP method: ${c.req.method}`);
    }),
  );
}

const ROLLBACK = Symbol("rollback");
