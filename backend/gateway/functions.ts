// /functions/v1: the backend functions the till calls. No payment gateway can be
// reached from here, so validate-gateway answers from the card_readers table, read
// as the caller so that row-level security keeps businesses apart.
import type { Context, Hono } from "hono";
import type { Database } from "./db";
import { isDatabaseError, quoteLiteral } from "./db";
import { bodyText } from "./http";
import { JsonTooDeep, parseJson } from "./json";
import { callerSetup, type Tokens } from "./tokens";

const READER_GATEWAYS = new Set(["stripe", "square"]);
const MAX_READERS_PER_CHECK = 100;

function answer(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json; charset=utf-8" } });
}

function failure(status: number, message: string): Response {
  return answer(status, { success: false, error: message });
}

export interface ReaderAnswer {
  status: "online" | "offline" | null;
  label: string | null;
  error?: string;
}

export interface FunctionDeps {
  db: Database;
  tokens: Tokens;
  log: (line: string) => void;
}

export function mountFunctions(app: Hono, deps: FunctionDeps) {
  const { db, tokens } = deps;

  app.post("/functions/v1/validate-gateway", async (c: Context) => {
    const apikey = c.req.header("apikey") ?? c.req.query("apikey");
    const result = await tokens.caller(apikey, c.req.header("authorization"));
    if (!result.ok) return failure(401, result.problem.message);
    const caller = result.caller;
    if (caller.role !== "authenticated") return failure(401, "Sign in to check payment gateways.");

    let body: unknown;
    try {
      body = parseJson(await bodyText(c));
    } catch (error) {
      return failure(400, error instanceof JsonTooDeep ? `${error.message}.` : "The request body is not valid JSON.");
    }
    if (typeof body !== "object" || body === null || Array.isArray(body)) return failure(400, "The request body must be a JSON object.");
    const { businessId, gateway, readerId, readerIds } = body as Record<string, unknown>;
    if (typeof businessId !== "string" || businessId === "") return failure(400, "businessId is required.");
    if (typeof gateway !== "string" || gateway === "") return failure(400, "gateway is required.");
    const wantsReaders = readerId !== undefined || readerIds !== undefined;
    if (wantsReaders && !READER_GATEWAYS.has(gateway)) return failure(400, `${gateway} has no card readers.`);
    if (readerId !== undefined && (typeof readerId !== "string" || readerId === "")) return failure(400, "readerId must be a non-empty text.");
    if (
      readerIds !== undefined &&
      (!Array.isArray(readerIds) ||
        readerIds.length > MAX_READERS_PER_CHECK ||
        readerIds.some((id) => typeof id !== "string" || id === ""))
    ) {
      return failure(400, `readerIds must be a list of at most ${MAX_READERS_PER_CHECK} reader ids.`);
    }

    try {
      return await db.transaction(callerSetup(caller, quoteLiteral), async (tx) => {
        const [own] = await tx.query<{ business_id: string | null }>("select public.current_business_id()::text as business_id");
        if (!own?.business_id || own.business_id !== businessId) {
          return failure(403, "You can only check the payment gateways of your own business.");
        }
        const [config] = await tx.query<{ is_test_mode: boolean }>(
          `select is_test_mode from public.payment_gateway_configs
            where business_id = $1 and gateway_name = $2 and is_active and status = 'connected'
            order by created_at limit 1`,
          [businessId, gateway],
        );
        if (!config) return failure(400, `No connected ${gateway} gateway is set up for this business.`);
        const keyMode = config.is_test_mode ? "test" : "live";
        if (!wantsReaders) return answer(200, { success: true, error: null, details: { keyMode } });

        const ids = readerId !== undefined ? [readerId as string] : (readerIds as string[]);
        const rows = await tx.query<{ reader_id: string; label: string | null; status: "online" | "offline" }>(
          `select reader_id, label, status from public.card_readers
            where business_id = $1 and gateway = $2 and reader_id = any($3)`,
          [businessId, gateway, ids],
        );
        const known = new Map(rows.map((row) => [row.reader_id, row]));
        const readers: Record<string, ReaderAnswer> = {};
        for (const id of ids) {
          const row = known.get(id);
          readers[id] = row
            ? { status: row.status, label: row.label }
            : { status: null, label: null, error: `Reader ${id} is not registered with ${gateway}.` };
        }
        const details = readerId !== undefined ? { reader: readers[readerId as string], keyMode } : { readers, keyMode };
        return answer(200, { success: true, error: null, details });
      });
    } catch (error) {
      // A value the database cannot take as text (such as one with a NUL) is the caller's error.
      if (isDatabaseError(error) && error.code?.startsWith("22")) return failure(400, `The request holds a value that is not valid text: ${error.message}.`);
      deps.log(`functions: validate-gateway failed: ${error instanceof Error ? error.message : String(error)}`);
      return failure(500, "The gateway check could not be completed.");
    }
  });

  app.all("/functions/v1/*", (c) =>
    answer(404, { error: "Requested function was not found", code: "NOT_FOUND", message: `No function at ${new URL(c.req.url).pathname}` }),
  );
}
