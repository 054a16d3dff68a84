// The slice of the backend client that the device settings screens use; the shared
// supabase-js client satisfies it and tests hand in a small fake.
import { customSupabaseClient } from "@/shared/data/backend-client";
import type { BackendError } from "@/features/till/backend-client";

export interface RowAnswer {
  data: Record<string, unknown> | null;
  error: BackendError | null;
}

export interface QueryAnswer {
  data: unknown;
  count?: number | null;
  error: BackendError | null;
}

/** A read narrowed by equality filters: rows (or only a count) when awaited as is. */
export interface SettingsQuery extends PromiseLike<QueryAnswer> {
  eq(column: string, value: unknown): SettingsQuery;
  maybeSingle(): PromiseLike<RowAnswer>;
}

export interface SettingsUpdate extends PromiseLike<{ error: BackendError | null }> {
  eq(column: string, value: unknown): SettingsUpdate;
  /** The changed rows' columns: an update that matched nothing answers no rows and no error. */
  select(columns: string): PromiseLike<QueryAnswer>;
}

export interface SettingsBackend {
  from(table: string): {
    select(columns: string, options?: { count?: "exact"; head?: boolean }): SettingsQuery;
    update(values: Record<string, unknown>): SettingsUpdate;
  };
}

export const pageSettingsBackend = (): SettingsBackend => customSupabaseClient as unknown as SettingsBackend;
