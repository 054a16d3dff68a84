// One narrow interface over the two databases the gateway runs on: the embedded
// PGlite (a data folder, nothing to install) and a PostgreSQL server (DATABASE_URL).
import { PGlite } from "@electric-sql/pglite";
import pg from "pg";

export interface Queryable {
  /** Runs one statement with bound parameters and answers its rows. */
  query<T = Record<string, unknown>>(text: string, params?: unknown[]): Promise<T[]>;
  /** Runs one or more statements without parameters (simple protocol). */
  exec(text: string): Promise<void>;
}

export interface Database extends Queryable {
  readonly kind: "pglite" | "postgres";
  /**
   * Runs `work` in one transaction. `setup` (statements without parameters, already
   * escaped by the caller) runs first, in the same round trip as BEGIN where the
   * driver allows it. Commits when `work` resolves, rolls back when it throws.
   */
  transaction<T>(setup: string, work: (tx: Queryable) => Promise<T>): Promise<T>;
  /**
   * Runs one statement as a caller. `transactionSetup` and `sessionSetup` are the same
   * caller's settings for a transaction or for a whole connection; the server driver
   * keeps a pool whose connections run callers' statements only, so a connection that
   * already carries this caller's settings runs the statement in one round trip.
   */
  statementAs<T = Record<string, unknown>>(
    setup: { transaction: string; session: string },
    text: string,
    params: unknown[],
  ): Promise<T[]>;
  close(): Promise<void>;
}

/** The error fields PostgreSQL reports, as both drivers surface them. */
export interface DatabaseError {
  code?: string;
  message: string;
  detail?: string;
  hint?: string;
}

/** An error the server reported with a SQLSTATE (not a failure to reach the server). */
export function isDatabaseError(value: unknown): value is DatabaseError {
  if (typeof value !== "object" || value === null) return false;
  const { code, message } = value as { code?: unknown; message?: unknown };
  return typeof code === "string" && /^[0-9A-Z]{5}$/.test(code) && typeof message === "string";
}

/** A failure to reach or keep the database connection, as either driver reports it. */
export function isConnectionFailure(value: unknown): boolean {
  if (typeof value !== "object" || value === null) return false;
  const { code, message } = value as { code?: unknown; message?: unknown };
  if (typeof code === "string" && /^E[A-Z]+$/.test(code)) return true;
  return typeof message === "string" && /Connection terminated|connection timeout|PGlite is closed/i.test(message);
}

/** Quotes a text as an SQL literal (standard_conforming_strings is on in both databases). */
export function quoteLiteral(text: string): string {
  if (text.includes("\0")) throw new Error("NUL character in SQL literal");
  return `'${text.replace(/'/g, "''")}'`;
}

/** Quotes an identifier that has already been checked against the schema. */
export function quoteIdent(name: string): string {
  return `"${name.replace(/"/g, '""')}"`;
}

export async function openPglite(dataDir?: string): Promise<Database> {
  const db = dataDir ? new PGlite(dataDir) : new PGlite();
  await db.waitReady;
  const wrap = (runner: Pick<PGlite, "query" | "exec">): Queryable => ({
    async query<T>(text: string, params?: unknown[]) {
      const result = await runner.query<T>(text, params as unknown[] | undefined);
      return result.rows;
    },
    async exec(text: string) {
      await runner.exec(text);
    },
  });
  // PGlite is one connection. Every statement and transaction takes its turn in the
  // order it was asked for; a turn is never given up and queued again, so nobody
  // waits behind more than the work that was already waiting when they came.
  let tail: Promise<unknown> = Promise.resolve();
  const inTurn = <T>(job: () => Promise<T>): Promise<T> => {
    const turn = tail.then(job, job);
    tail = turn.catch(() => undefined);
    return turn;
  };
  // Like a server connection of callers, the connection keeps the settings of the
  // last caller for its session, so a caller's next statement is one call with no
  // transaction around it. The gateway's own statements first drop them.
  let carried: string | null = null;
  let ownerSession = true;
  const asOwner = async () => {
    if (ownerSession) return;
    carried = null;
    await db.exec(`reset role; reset "request.jwt.claims"`);
    ownerSession = true;
  };
  return {
    kind: "pglite",
    query: <T>(text: string, params?: unknown[]) =>
      inTurn(async () => {
        await asOwner();
        return (await db.query<T>(text, params)).rows;
      }),
    exec: (text: string) =>
      inTurn(async () => {
        await asOwner();
        await db.exec(text);
      }),
    transaction: <T>(setup: string, work: (tx: Queryable) => Promise<T>) =>
      inTurn(async () => {
        await asOwner();
        return db.transaction(async (tx) => {
          if (setup) await tx.exec(setup);
          return work(wrap(tx));
        });
      }),
    statementAs: <T>(setup: { session: string }, text: string, params: unknown[]) =>
      inTurn(async () => {
        if (carried !== setup.session) {
          carried = null;
          ownerSession = false;
          await db.exec(setup.session);
          carried = setup.session;
        }
        return (await db.query<T>(text, params)).rows;
      }),
    async close() {
      await db.close();
    },
  };
}

// Callers' statements are prepared once per connection and then only bound and run.
// The gateway builds a bounded variety of statement texts; past this many distinct
// texts the rest run unprepared, so a stream of odd requests cannot grow the
// server's memory without end.
const MAX_PREPARED_STATEMENTS = 200;

export async function openPostgres(connectionString: string, maxConnections = 10, maxCallerConnections = 20): Promise<Database> {
  const pool = new pg.Pool({ connectionString, max: maxConnections });
  // Connections that only run callers' statements, each remembering whose settings it carries.
  // They are kept open while the gateway runs: closing idle ones would only cost a
  // timer on every hand-back and a new connection with its settings later.
  const callerPool = new pg.Pool({ connectionString, max: maxCallerConnections, idleTimeoutMillis: 0 });
  const carried = new WeakMap<pg.PoolClient, string>();
  const preparedNames = new Map<string, string>();
  const statementName = (text: string): string | undefined => {
    let name = preparedNames.get(text);
    if (name === undefined && preparedNames.size < MAX_PREPARED_STATEMENTS) {
      name = `korvane_${preparedNames.size + 1}`;
      preparedNames.set(text, name);
    }
    return name;
  };
  // An idle client that loses its server must not bring the process down.
  pool.on("error", () => undefined);
  callerPool.on("error", () => undefined);
  const probe = await pool.connect();
  probe.release();
  return {
    kind: "postgres",
    async query<T>(text: string, params?: unknown[]) {
      const result = await pool.query(text, params);
      return result.rows as T[];
    },
    async exec(text: string) {
      await pool.query(text);
    },
    async transaction<T>(setup: string, work: (tx: Queryable) => Promise<T>) {
      const client = await pool.connect();
      let broken = false;
      try {
        await client.query(setup ? `begin; ${setup}` : "begin");
        const tx: Queryable = {
          async query<R>(text: string, params?: unknown[]) {
            const result = await client.query(text, params);
            return result.rows as R[];
          },
          async exec(text: string) {
            await client.query(text);
          },
        };
        const answer = await work(tx);
        await client.query("commit");
        return answer;
      } catch (error) {
        try {
          await client.query("rollback");
        } catch {
          broken = true;
        }
        throw error;
      } finally {
        client.release(broken);
      }
    },
    async statementAs<T>(setup: { session: string }, text: string, params: unknown[]) {
      const client = await callerPool.connect();
      let broken = false;
      try {
        if (carried.get(client) !== setup.session) {
          carried.delete(client);
          await client.query(setup.session);
          carried.set(client, setup.session);
        }
        return (await client.query({ name: statementName(text), text, values: params })).rows as T[];
      } catch (error) {
        // A connection that failed for any reason other than the statement itself is not reused.
        if (!isDatabaseError(error)) broken = true;
        throw error;
      } finally {
        client.release(broken);
      }
    },
    async close() {
      await Promise.all([pool.end(), callerPool.end()]);
    },
  };
}

export async function openDatabase(options: {
  databaseUrl?: string;
  dataDir?: string;
  /** Server connections for the gateway's own statements and for callers' statements. */
  connections?: { own: number; callers: number };
}): Promise<Database> {
  if (options.databaseUrl) return openPostgres(options.databaseUrl, options.connections?.own, options.connections?.callers);
  return openPglite(options.dataDir);
}
