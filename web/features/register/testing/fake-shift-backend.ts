// A backend for the opening screen: tables of rows read with equality filters (each read
// recorded as "table?column=value&…"), and the shift procedure as given.
import type { ShiftBackend, ShiftQuery } from "../register-shift";

type Row = Record<string, unknown>;
type Answer = { data: unknown; error: { message: string } | null; status?: number };

export interface FakeShiftBackendOptions {
  tables?: Record<string, Row[]>;
  /** A table whose reads fail with this message (and HTTP status, as the client reports it). */
  failing?: Record<string, string | { message: string; status: number }>;
  /** Tables whose reads are taken and never answered. */
  hanging?: readonly string[];
  rpc?: ShiftBackend["rpc"];
}

export function fakeShiftBackend({ tables = {}, failing = {}, hanging = [], rpc = async () => ({ data: null, error: null }) }: FakeShiftBackendOptions = {}) {
  const reads: string[] = [];
  const query = (table: string, filters: Array<[string, unknown]>): ShiftQuery => ({
    eq: (column, value) => query(table, [...filters, [column, value]]),
    abortSignal: () => query(table, filters),
    retry: () => query(table, filters),
    then(onFulfilled, onRejected) {
      reads.push(`${table}?${filters.map(([column, value]) => `${column}=${String(value)}`).join("&")}`);
      if (hanging.includes(table)) return new Promise<never>(() => undefined);
      const failure = failing[table];
      const answer: Answer =
        typeof failure === "string"
          ? { data: null, error: { message: failure } }
          : failure
            ? { data: null, error: { message: failure.message }, status: failure.status }
            : { data: (tables[table] ?? []).filter((row) => filters.every(([column, value]) => row[column] === value)), error: null };
      return Promise.resolve(answer).then(onFulfilled, onRejected);
    },
  });
  const backend: ShiftBackend = {
    from: (table) => ({ select: () => ({ eq: (column, value) => query(table, [[column, value]]) }) }),
    rpc,
  };
  return { backend, reads };
}
