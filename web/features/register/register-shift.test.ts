import { afterEach, describe, expect, it, vi } from "vitest";
import type { KeyValueStorage } from "@/shared/data/backend-client";
import {
  listOpenShifts,
  listRegisters,
  openShift,
  orderRegisters,
  readPreferredRegister,
  readStoredShift,
  SHIFT_NO_ANSWER,
  SHIFT_REQUEST_LIMIT_MS,
  SHIFT_SERVER_FAILED,
  SHIFT_UNREACHABLE,
  shiftOpenedAtText,
  type ShiftBackend,
} from "./register-shift";
import { fakeShiftBackend } from "./testing/fake-shift-backend";

function memoryStorage(initial: Record<string, string> = {}): KeyValueStorage & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  return { data, getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v), removeItem: (k) => void data.delete(k) };
}

function backend(rpcAnswer: { data: unknown; error: { message: string } | null }, rows: Array<Record<string, unknown>> = []) {
  const rpc = vi.fn(async () => rpcAnswer);
  const { backend: client, reads } = fakeShiftBackend({ tables: { pos_terminals: rows.map((row) => ({ business_id: "b-1", ...row })) }, rpc });
  return { client, rpc, reads };
}

const SHIFT = { id: "s-1", terminal_id: "t-1", register_name: "Register 1", store_id: "st-1", status: "open" };

describe("openShift", () => {
  it("opens the shift, makes this device the register it names and keeps the shift", async () => {
    const storage = memoryStorage();
    const { client, rpc } = backend({ data: SHIFT, error: null });
    const answer = await openShift(client, storage, "b-1", "t-1", 25);
    expect(rpc).toHaveBeenCalledWith("open_pos_session", { p_business_id: "b-1", p_terminal_id: "t-1", p_opening_cash: 25 });
    expect(answer).toEqual({ shift: { id: "s-1", terminalId: "t-1", registerName: "Register 1", storeId: "st-1" } });
    expect(storage.data.get("korvane_pos_terminal::b-1")).toBe("t-1");
    expect(readStoredShift(storage, "b-1")).toEqual({ id: "s-1", terminalId: "t-1", registerName: "Register 1", storeId: "st-1" });
  });

  it("leaves this device's register as it was when the answer names none", async () => {
    const storage = memoryStorage({ "korvane_pos_terminal::b-1": "t-old" });
    const { client } = backend({ data: { id: "s-2", terminal_id: null }, error: null });
    await openShift(client, storage, "b-1", "t-1", 0);
    expect(storage.data.get("korvane_pos_terminal::b-1")).toBe("t-old");
  });

  it.each<[string, ShiftBackend["rpc"], string]>([
    ["a refusal", async () => ({ data: null, error: { message: "Register not found." }, status: 404 }), "Register not found."],
    ["an answer without a shift", async () => ({ data: {}, error: null }), "the Korvane servers' answer named no shift."],
    ["a request that got no answer", async () => ({ data: null, error: { message: "TypeError: Failed to fetch" }, status: 0 }), SHIFT_UNREACHABLE],
    ["a request the client failed", () => Promise.reject(new TypeError("Failed to fetch")), SHIFT_UNREACHABLE],
    ["a failing server", async () => ({ data: null, error: { message: "<html>Bad gateway</html>" }, status: 502 }), SHIFT_SERVER_FAILED],
  ])("answers %s as an error in words and writes nothing", async (_name, rpc, message) => {
    const storage = memoryStorage();
    const { backend: client } = fakeShiftBackend({ rpc });
    expect(await openShift(client, storage, "b-1", "t-1", 0)).toEqual({ error: message });
    expect(storage.data.size).toBe(0);
  });
});

describe("the opening screen's requests to a backend that never answers", () => {
  afterEach(() => vi.useRealTimers());

  it.each<[string, (client: ShiftBackend) => Promise<unknown>]>([
    ["the registers", (client) => listRegisters(client, "b-1")],
    ["the open shifts", (client) => listOpenShifts(client, "b-1")],
    ["opening a shift", (client) => openShift(client, memoryStorage(), "b-1", "t-1", 0)],
  ])("give up on %s after their time limit, in words", async (_name, request) => {
    vi.useFakeTimers();
    const { backend: client } = fakeShiftBackend({ hanging: ["pos_terminals", "pos_sessions"], rpc: () => new Promise(() => undefined) });
    let answer: unknown = "waiting";
    void request(client).then((value) => (answer = value));
    await vi.advanceTimersByTimeAsync(SHIFT_REQUEST_LIMIT_MS - 1);
    expect(answer).toBe("waiting");
    await vi.advanceTimersByTimeAsync(1);
    expect(answer).toEqual({ error: SHIFT_NO_ANSWER });
  });
});

describe("the registers and the stored shift", () => {
  const rows = [
    { id: "t-10", name: "Register 10", store_id: null, is_active: true },
    { id: "t-2", name: "Register 2", store_id: "st", is_active: true },
    { id: "t-x", name: "Old till", store_id: null, is_active: false },
    { id: "t-1", name: "Register 1", store_id: "st", is_active: true },
  ];

  it("lists the active registers of the business", async () => {
    const { client, reads } = backend({ data: null, error: null }, rows);
    const answer = await listRegisters(client, "b-1");
    expect(reads).toEqual(["pos_terminals?business_id=b-1"]);
    expect("registers" in answer && answer.registers.map((r) => r.id)).toEqual(["t-10", "t-2", "t-1"]);
  });

  it.each<[string | null, string[]]>([
    [null, ["t-1", "t-2", "t-10"]],
    ["t-10", ["t-10", "t-1", "t-2"]],
    ["t-gone", ["t-1", "t-2", "t-10"]],
  ])("orders by name with this device's register (%s) first", (preferred, order) => {
    const active = rows.filter((r) => r.is_active);
    expect(orderRegisters(active, preferred).map((r) => r.id)).toEqual(order);
  });

  it.each([
    ["no value", {}],
    ["text that is not JSON", { "korvane_pos_shift::b-1": "{oops" }],
    ["a record without an id", { "korvane_pos_shift::b-1": '{"terminalId":"t-1"}' }],
  ])("reads no shift from %s", (_name, initial) => {
    expect(readStoredShift(memoryStorage(initial), "b-1")).toBeNull();
  });

  it("reads nothing from storage that throws", () => {
    const broken: KeyValueStorage = { getItem: () => { throw new Error("denied"); }, setItem: () => { throw new Error("denied"); }, removeItem: () => undefined };
    expect(readPreferredRegister(broken, "b-1")).toBeNull();
    expect(readStoredShift(broken, "b-1")).toBeNull();
  });
});

describe("the shifts open on the registers", () => {
  it("lists the open shifts of the business by register", async () => {
    const { backend, reads } = fakeShiftBackend({
      tables: {
        pos_sessions: [
          { id: "s-1", terminal_id: "t-1", opened_at: "2026-03-05T14:05:00Z", business_id: "b-1", status: "open" },
          { id: "s-0", terminal_id: "t-2", opened_at: "2026-03-04T09:00:00Z", business_id: "b-1", status: "closed" },
          { id: "s-9", terminal_id: "t-3", opened_at: "2026-03-05T08:00:00Z", business_id: "b-2", status: "open" },
        ],
      },
    });
    const answer = await listOpenShifts(backend, "b-1");
    expect(reads).toEqual(["pos_sessions?business_id=b-1&status=open"]);
    expect("shifts" in answer && [...answer.shifts.values()]).toEqual([{ id: "s-1", terminalId: "t-1", openedAt: "2026-03-05T14:05:00Z" }]);
  });

  it("answers a failed read as an error", async () => {
    const { backend } = fakeShiftBackend({ failing: { pos_sessions: "permission denied" } });
    expect(await listOpenShifts(backend, "b-1")).toEqual({ error: "permission denied" });
  });

  it.each([
    ["the same day", new Date(2026, 2, 5, 14, 5), new Date(2026, 2, 5, 18, 0), "14:05"],
    ["an earlier day", new Date(2026, 2, 4, 9, 30), new Date(2026, 2, 5, 8, 0), "04/03/26 09:30"],
  ])("says when a shift opened on %s", (_name, openedAt, now, text) => {
    expect(shiftOpenedAtText(openedAt.toISOString(), now)).toBe(text);
  });
});
