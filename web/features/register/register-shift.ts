// This device's register and shift. The opening screen lists the business's registers
// (this device's register first), opens a shift on the chosen one through the backend,
// and remembers on the device which register it is and which shift is open on it, so the
// hardware settings find the register's override and a reload keeps selling on the shift.
import { TERMINAL_KEY_PREFIX } from "@/features/till/hardware-config";
import { withTimeout } from "@/features/till/with-timeout";
import type { KeyValueStorage } from "@/shared/data/backend-client";

/** The shift this device has open, so a reload or a lost connection keeps it. */
export const SHIFT_KEY_PREFIX = "korvane_pos_shift::";

export interface RegisterRow {
  id: string;
  name: string;
  store_id: string | null;
}

export interface RegisterShift {
  id: string;
  terminalId: string | null;
  registerName: string | null;
  storeId: string | null;
}

type Failure = { message: string } | null;

/** The backend client's answer; `status` 0 when the request got no HTTP answer at all. */
interface ShiftAnswer {
  data: unknown;
  error: Failure;
  status?: number;
}

/** A table read with equality filters, answered when awaited. */
export interface ShiftQuery extends PromiseLike<ShiftAnswer> {
  eq(column: string, value: unknown): ShiftQuery;
  abortSignal(signal: AbortSignal): ShiftQuery;
  /** Whether the client tries a failed read again by itself. */
  retry(enabled: boolean): ShiftQuery;
}

/** The slice of the backend client the opening screen uses. */
export interface ShiftBackend {
  from(table: string): {
    select(columns: string): {
      eq(column: string, value: unknown): ShiftQuery;
    };
  };
  rpc(name: string, args: Record<string, unknown>): PromiseLike<ShiftAnswer>;
}

/**
 * How long each request of the opening screen waits for the backend: as long as the
 * start-up reads, so a backend that takes the request and never answers leaves the
 * cashier a way on (the shift this device has, or "Try again").
 */
export const SHIFT_REQUEST_LIMIT_MS = 8_000;

// Why a request got no answer, in words; the screen puts what it could not do before them.
export const SHIFT_NO_ANSWER = "the Korvane servers did not answer. Check the connection and try again.";
export const SHIFT_UNREACHABLE = "the Korvane servers could not be reached. Check the connection and try again.";
export const SHIFT_SERVER_FAILED = "the Korvane servers could not answer just now. Try again in a moment.";
const SHIFT_REFUSED = "the Korvane servers refused it without a reason.";

/**
 * One request within `limitMs`: its data, or why there is none. The backend's own refusal
 * keeps its words; no connection, a failing server and no answer in time are said in ours,
 * never with the browser's error text. A request given up on is ended, so it holds no
 * connection the next one needs.
 */
async function ask(request: (signal: AbortSignal) => PromiseLike<ShiftAnswer>, limitMs: number): Promise<{ data: unknown } | { error: string }> {
  const controller = new AbortController();
  const answer = await withTimeout(
    () => Promise.resolve(controller.signal).then(request).then((value) => value, () => "failed" as const),
    limitMs,
    "no answer" as const,
  );
  if (answer === "no answer") {
    controller.abort();
    return { error: SHIFT_NO_ANSWER };
  }
  if (answer === "failed") return { error: SHIFT_UNREACHABLE };
  if (!answer.error) return { data: answer.data };
  if (answer.status === 0) return { error: SHIFT_UNREACHABLE };
  if (answer.status !== undefined && answer.status >= 500) return { error: SHIFT_SERVER_FAILED };
  return { error: answer.error.message?.trim() || SHIFT_REFUSED };
}

/** The shift open on a register, which opening a shift on that register joins. */
export interface OpenShift {
  id: string;
  terminalId: string;
  /** When it was opened, as the backend answers it (ISO 8601). */
  openedAt: string;
}

function text(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

function read(storage: KeyValueStorage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(storage: KeyValueStorage | null, key: string, value: string | null): void {
  try {
    if (value === null) storage?.removeItem(key);
    else storage?.setItem(key, value);
  } catch {
    // A device that cannot keep it asks for the register again next time.
  }
}

export function readPreferredRegister(storage: KeyValueStorage | null, businessId: string): string | null {
  return text(read(storage, TERMINAL_KEY_PREFIX + businessId));
}

export function readStoredShift(storage: KeyValueStorage | null, businessId: string): RegisterShift | null {
  const stored = read(storage, SHIFT_KEY_PREFIX + businessId);
  if (!stored) return null;
  try {
    const value = JSON.parse(stored) as Record<string, unknown>;
    const id = text(value.id);
    if (!id) return null;
    return { id, terminalId: text(value.terminalId), registerName: text(value.registerName), storeId: text(value.storeId) };
  } catch {
    return null;
  }
}

/** Active registers by name, this device's register first. */
export function orderRegisters(rows: readonly RegisterRow[], preferredId: string | null): RegisterRow[] {
  const sorted = [...rows].sort((a, b) => a.name.localeCompare(b.name, undefined, { numeric: true }));
  const preferred = sorted.findIndex((row) => row.id === preferredId);
  if (preferred > 0) sorted.unshift(...sorted.splice(preferred, 1));
  return sorted;
}

function rowsOf(data: unknown): Array<Record<string, unknown>> {
  return Array.isArray(data) ? (data as Array<Record<string, unknown>>) : [];
}

// The reads below ask the client for no retries of its own: its back-off would hold a
// refused connection for seconds before the screen could say so, and the screen has its
// own "Try again".
export async function listRegisters(
  backend: ShiftBackend,
  businessId: string,
  limitMs: number = SHIFT_REQUEST_LIMIT_MS,
): Promise<{ registers: RegisterRow[] } | { error: string }> {
  const answer = await ask(
    (signal) => backend.from("pos_terminals").select("id, name, store_id, is_active").eq("business_id", businessId).abortSignal(signal).retry(false),
    limitMs,
  );
  if ("error" in answer) return answer;
  return {
    registers: rowsOf(answer.data)
      .filter((row) => row.is_active !== false && text(row.id))
      .map((row) => ({ id: String(row.id), name: text(row.name) ?? "Register", store_id: text(row.store_id) })),
  };
}

/** The shifts open on the business's registers, by register. */
export async function listOpenShifts(
  backend: ShiftBackend,
  businessId: string,
  limitMs: number = SHIFT_REQUEST_LIMIT_MS,
): Promise<{ shifts: Map<string, OpenShift> } | { error: string }> {
  const answer = await ask(
    (signal) =>
      backend.from("pos_sessions").select("id, terminal_id, opened_at").eq("business_id", businessId).eq("status", "open").abortSignal(signal).retry(false),
    limitMs,
  );
  if ("error" in answer) return answer;
  const shifts = new Map<string, OpenShift>();
  for (const row of rowsOf(answer.data)) {
    const id = text(row.id);
    const terminalId = text(row.terminal_id);
    const openedAt = text(row.opened_at);
    if (id && terminalId && openedAt) shifts.set(terminalId, { id, terminalId, openedAt });
  }
  return { shifts };
}

function twoDigits(value: number): string {
  return String(value).padStart(2, "0");
}

/**
 * When a shift was opened, in the device's time: "14:05" on the day it is, else with its
 * date, "16/12/26 14:05".
 */
export function shiftOpenedAtText(openedAt: string, now: Date = new Date()): string {
  const at = new Date(openedAt);
  if (Number.isNaN(at.getTime())) return "";
  const time = `${twoDigits(at.getHours())}:${twoDigits(at.getMinutes())}`;
  if (at.toDateString() === now.toDateString()) return time;
  return `${twoDigits(at.getDate())}/${twoDigits(at.getMonth() + 1)}/${twoDigits(at.getFullYear() % 100)} ${time}`;
}

/**
 * Opens a shift on the register (or joins the one open on it). When the answer names a
 * register, this device becomes that register; the shift is kept on the device.
 */
export async function openShift(
  backend: ShiftBackend,
  storage: KeyValueStorage | null,
  businessId: string,
  terminalId: string,
  openingCash: number,
  limitMs: number = SHIFT_REQUEST_LIMIT_MS,
): Promise<{ shift: RegisterShift } | { error: string }> {
  const answer = await ask(
    () => backend.rpc("open_pos_session", { p_business_id: businessId, p_terminal_id: terminalId, p_opening_cash: openingCash }),
    limitMs,
  );
  if ("error" in answer) return answer;
  const data = (typeof answer.data === "object" && answer.data !== null ? answer.data : {}) as Record<string, unknown>;
  const id = text(data.id);
  if (!id) return { error: "the Korvane servers' answer named no shift." };
  const shift: RegisterShift = {
    id,
    terminalId: text(data.terminal_id),
    registerName: text(data.register_name),
    storeId: text(data.store_id),
  };
  if (shift.terminalId) write(storage, TERMINAL_KEY_PREFIX + businessId, shift.terminalId);
  write(storage, SHIFT_KEY_PREFIX + businessId, JSON.stringify(shift));
  return { shift };
}
