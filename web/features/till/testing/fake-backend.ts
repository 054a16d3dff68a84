// An in-memory stand-in for the backend client that records every request, so tests can
// assert what was read and written, and can make any table or procedure fail.
import type { BackendAnswer, BackendClient, BackendError, BackendFilter, KeyValueStorage } from "@/features/till/backend-client";

export interface RecordedRequest {
  kind: "select" | "insert" | "rpc";
  target: string;
  columns?: string;
  filters?: Array<[string, unknown]>;
  row?: Record<string, unknown>;
  args?: Record<string, unknown>;
}

type Failure = BackendError | Error;

export class FakeBackend implements BackendClient {
  readonly tables = new Map<string, Array<Record<string, unknown>>>();
  readonly requests: RecordedRequest[] = [];
  /** A failure per table or procedure name: a BackendError is answered, an Error is thrown. */
  readonly failures = new Map<string, Failure>();
  readonly procedures = new Map<string, (args: Record<string, unknown>) => unknown>();

  rows(table: string): Array<Record<string, unknown>> {
    let rows = this.tables.get(table);
    if (!rows) {
      rows = [];
      this.tables.set(table, rows);
    }
    return rows;
  }

  requestsOf(kind: RecordedRequest["kind"], target: string): RecordedRequest[] {
    return this.requests.filter((request) => request.kind === kind && request.target === target);
  }

  from(table: string) {
    return {
      select: (columns: string): BackendFilter => this.filter(table, columns, []),
      insert: (row: Record<string, unknown>) => {
        this.requests.push({ kind: "insert", target: table, row });
        return this.settle(table, () => {
          this.rows(table).push({ ...row });
          return { error: null };
        });
      },
    };
  }

  rpc(name: string, args: Record<string, unknown>): PromiseLike<BackendAnswer<unknown>> {
    this.requests.push({ kind: "rpc", target: name, args });
    return this.settle(name, () => {
      const procedure = this.procedures.get(name);
      if (!procedure) return { data: null, error: { message: `function ${name} does not exist` } };
      return { data: procedure(args), error: null };
    });
  }

  private filter(table: string, columns: string, filters: Array<[string, unknown]>): BackendFilter {
    return {
      eq: (column, value) => this.filter(table, columns, [...filters, [column, value]]),
      maybeSingle: () => {
        this.requests.push({ kind: "select", target: table, columns, filters });
        return this.settle(table, () => {
          const found = this.rows(table).filter((row) => filters.every(([column, value]) => row[column] === value));
          if (found.length > 1) return { data: null, error: { message: "more than one row" } };
          const row = found[0];
          if (!row) return { data: null, error: null };
          const picked: Record<string, unknown> = {};
          for (const column of columns.split(",").map((name) => name.trim())) picked[column] = structuredClone(row[column]);
          return { data: picked, error: null };
        });
      },
    };
  }

  private settle<T>(target: string, answer: () => T): Promise<T> {
    const failure = this.failures.get(target);
    if (failure instanceof Error) return Promise.reject(failure);
    if (failure) return Promise.resolve({ data: null, error: failure } as T);
    return Promise.resolve(answer());
  }
}

/** A Map-backed local storage; `broken` makes every call throw like a refused storage. */
export class MemoryStorage implements KeyValueStorage {
  readonly values = new Map<string, string>();
  broken = false;

  getItem(key: string): string | null {
    if (this.broken) throw new Error("storage refused");
    return this.values.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    if (this.broken) throw new Error("storage refused");
    this.values.set(key, value);
  }
}
