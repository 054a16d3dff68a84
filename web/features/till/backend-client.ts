// The slice of the backend client that the till's device code uses. The shared
// supabase-js client satisfies it; tests hand in a small fake that records each request.

export interface BackendError {
  message?: string | null;
  code?: string | null;
}

export interface BackendAnswer<T> {
  data: T | null;
  error: BackendError | null;
}

/** A read narrowed by equality filters, asked for zero or one row. */
export interface BackendFilter {
  eq(column: string, value: unknown): BackendFilter;
  maybeSingle(): PromiseLike<BackendAnswer<Record<string, unknown>>>;
}

export interface BackendTable {
  select(columns: string): BackendFilter;
  insert(row: Record<string, unknown>): PromiseLike<{ error: BackendError | null }>;
}

export interface BackendClient {
  from(table: string): BackendTable;
  rpc(name: string, args: Record<string, unknown>): PromiseLike<BackendAnswer<unknown>>;
}

/** Local storage as the till uses it; any call may throw (private mode, quota, policy). */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** The message of an error object, or undefined for bare texts and objects without one. */
export function messageOf(failure: unknown): string | undefined {
  if (typeof failure !== "object" || failure === null) return undefined;
  const message = (failure as { message?: unknown }).message;
  return typeof message === "string" && message !== "" ? message : undefined;
}

/** The page's local storage, or null where the browser refuses it. */
export function pageLocalStorage(): KeyValueStorage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}
