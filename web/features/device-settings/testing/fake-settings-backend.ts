// An in-memory backend for the device settings screens: rows per table, equality
// filters, exact counts and updates, every request recorded; any table can be made to fail.
import type { BackendError } from "@/features/till/backend-client";
import type { QueryAnswer, RowAnswer, SettingsBackend, SettingsQuery, SettingsUpdate } from "@/features/device-settings/settings-backend";

export interface SettingsRequest {
  kind: "select" | "count" | "update";
  table: string;
  columns?: string;
  values?: Record<string, unknown>;
  filters: Array<[string, unknown]>;
}

export class FakeSettingsBackend implements SettingsBackend {
  readonly tables = new Map<string, Array<Record<string, unknown>>>();
  readonly requests: SettingsRequest[] = [];
  readonly failures = new Map<string, BackendError>();

  rows(table: string): Array<Record<string, unknown>> {
    let rows = this.tables.get(table);
    if (!rows) {
      rows = [];
      this.tables.set(table, rows);
    }
    return rows;
  }

  requestsOf(kind: SettingsRequest["kind"], table: string): SettingsRequest[] {
    return this.requests.filter((request) => request.kind === kind && request.table === table);
  }

  from(table: string) {
    return {
      select: (columns: string, options?: { count?: "exact"; head?: boolean }): SettingsQuery =>
        this.query(table, columns, options?.head === true, []),
      update: (values: Record<string, unknown>): SettingsUpdate => this.update(table, values, []),
    };
  }

  private matching(table: string, filters: Array<[string, unknown]>) {
    return this.rows(table).filter((row) => filters.every(([column, value]) => row[column] === value));
  }

  private query(table: string, columns: string, head: boolean, filters: Array<[string, unknown]>): SettingsQuery {
    const answerAll = (): QueryAnswer => {
      this.requests.push({ kind: head ? "count" : "select", table, columns, filters });
      const failure = this.failures.get(table);
      if (failure) return { data: null, count: null, error: failure };
      const found = this.matching(table, filters);
      return { data: head ? null : structuredClone(found), count: found.length, error: null };
    };
    return {
      eq: (column, value) => this.query(table, columns, head, [...filters, [column, value]]),
      maybeSingle: (): PromiseLike<RowAnswer> => {
        this.requests.push({ kind: "select", table, columns, filters });
        const failure = this.failures.get(table);
        if (failure) return Promise.resolve({ data: null, error: failure });
        const found = this.matching(table, filters);
        if (found.length > 1) return Promise.resolve({ data: null, error: { message: "more than one row" } });
        const row = found[0];
        if (!row) return Promise.resolve({ data: null, error: null });
        return Promise.resolve({ data: pick(row, columns), error: null });
      },
      then: (onFulfilled, onRejected) => Promise.resolve().then(answerAll).then(onFulfilled, onRejected),
    };
  }

  private update(table: string, values: Record<string, unknown>, filters: Array<[string, unknown]>): SettingsUpdate {
    const run = (): { error: BackendError | null; changed: Array<Record<string, unknown>> } => {
      this.requests.push({ kind: "update", table, values, filters });
      const failure = this.failures.get(table);
      if (failure) return { error: failure, changed: [] };
      const changed = this.matching(table, filters);
      for (const row of changed) Object.assign(row, structuredClone(values));
      return { error: null, changed };
    };
    return {
      eq: (column, value) => this.update(table, values, [...filters, [column, value]]),
      select: (columns) =>
        Promise.resolve().then((): QueryAnswer => {
          const { error, changed } = run();
          if (error) return { data: null, error };
          return { data: changed.map((row) => pick(row, columns)), error: null };
        }),
      then: (onFulfilled, onRejected) =>
        Promise.resolve()
          .then(() => ({ error: run().error }))
          .then(onFulfilled, onRejected),
    };
  }
}

function pick(row: Record<string, unknown>, columns: string): Record<string, unknown> {
  const picked: Record<string, unknown> = {};
  for (const column of columns.split(",").map((name) => name.trim())) picked[column] = structuredClone(row[column]);
  return picked;
}
