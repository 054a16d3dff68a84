import { beforeEach, describe, expect, it } from "vitest";
import {
  DEFAULT_HARDWARE_CONFIG,
  createHardwareConfigStore,
  normalizeHardwareConfig,
  type HardwareConfigStore,
} from "./hardware-config";
import { FakeBackend, MemoryStorage } from "./testing/fake-backend";

const BUSINESS = "b-1";
const TERMINAL = "t-1";
const MIRROR = "korvane_hw_config::b-1";
const TERMINAL_KEY = "korvane_pos_terminal::b-1";

describe("normalizeHardwareConfig", () => {
  it.each([
    ["paper width text 58", { paper_width: "58" }, { paper_width: 58 }],
    ["paper width 57", { paper_width: 57 }, { paper_width: 80 }],
    ["paper width null", { paper_width: null }, { paper_width: 80 }],
    ["paper width empty text", { paper_width: "" }, { paper_width: 80 }],
    ["print mode in other case", { print_mode: "Device_Server" }, { print_mode: "browser" }],
    ["print mode exact", { print_mode: "device_server" }, { print_mode: "device_server" }],
    ["cash drawer text false is on", { cash_drawer: "false" }, { cash_drawer: true }],
    ["cash drawer 0 is off", { cash_drawer: 0 }, { cash_drawer: false }],
    ["auto print empty text is off", { auto_print: "" }, { auto_print: false }],
    ["auto print 1 is on", { auto_print: 1 }, { auto_print: true }],
    ["card mode other text", { card_mode: "Standalone" }, { card_mode: "integrated" }],
    ["card mode standalone", { card_mode: "standalone" }, { card_mode: "standalone" }],
    ["label number", { card_machine_label: 5 }, { card_machine_label: "5" }],
    ["label trimmed before cut", { card_machine_label: "  " + "x".repeat(70) }, { card_machine_label: "x".repeat(60) }],
    ["printer name kept untrimmed", { printer_name: " EPSON " }, { printer_name: " EPSON " }],
  ])("%s", (_name, input, expected) => {
    expect(normalizeHardwareConfig(input)).toEqual({ ...DEFAULT_HARDWARE_CONFIG, ...expected });
  });

  it("drops unknown members and keeps the field order of the stored format", () => {
    const config = normalizeHardwareConfig({ extra: 1, card_machine_label: "Bank", print_mode: "device_server" });
    expect(Object.keys(config)).toEqual([
      "print_mode",
      "printer_name",
      "paper_width",
      "cash_drawer",
      "auto_print",
      "card_mode",
      "card_machine_label",
    ]);
  });

  it.each([undefined, null, "text", [1, 2]])("treats %j as an empty record", (input) => {
    expect(normalizeHardwareConfig(input)).toEqual(DEFAULT_HARDWARE_CONFIG);
  });

  it("keeps the defaults frozen and hands out copies", () => {
    expect(Object.isFrozen(DEFAULT_HARDWARE_CONFIG)).toBe(true);
    expect(normalizeHardwareConfig()).not.toBe(DEFAULT_HARDWARE_CONFIG);
  });
});

describe("hardware config store", () => {
  let backend: FakeBackend;
  let storage: MemoryStorage;
  let clock: number;
  let store: HardwareConfigStore;

  beforeEach(() => {
    backend = new FakeBackend();
    storage = new MemoryStorage();
    clock = 1_000_000;
    store = createHardwareConfigStore({ backend: () => backend, storage: () => storage, now: () => clock });
    backend.rows("businesses").push({
      id: BUSINESS,
      settings: { hardware: { print_mode: "device_server", printer_name: "Front", auto_print: true }, budgets: { a: 1 } },
    });
    backend.rows("pos_terminals").push({ id: TERMINAL, business_id: BUSINESS, name: "Register 1", device_config: {} });
    // The procedure replaces only the hardware member, as the backend's does.
    backend.procedures.set("set_business_hardware", (args) => {
      const row = backend.rows("businesses").find((candidate) => candidate.id === args.p_business_id);
      if (row) row.settings = { ...(row.settings as object), hardware: args.p_hardware };
      return args.p_hardware;
    });
  });

  const terminal = () => backend.rows("pos_terminals")[0] as Record<string, unknown>;

  describe("loading", () => {
    it("merges the register override over the business record and mirrors the answer", async () => {
      storage.setItem(TERMINAL_KEY, TERMINAL);
      terminal().device_config = { printer_name: null, paper_width: 58, cash_drawer: true };

      const result = await store.loadHardwareConfig(BUSINESS);

      expect(result).toEqual({
        config: {
          ...DEFAULT_HARDWARE_CONFIG,
          print_mode: "device_server",
          printer_name: "",
          paper_width: 58,
          cash_drawer: true,
          auto_print: true,
        },
        register: "Register 1",
        terminalId: TERMINAL,
        stale: false,
        error: null,
      });
      expect(backend.requestsOf("select", "pos_terminals")[0]?.filters).toEqual([
        ["id", TERMINAL],
        ["business_id", BUSINESS],
      ]);
      expect(storage.getItem(MIRROR)).toBe(
        '{"config":{"print_mode":"device_server","printer_name":"","paper_width":58,"cash_drawer":true,' +
          '"auto_print":true,"card_mode":"integrated","card_machine_label":""},"register":"Register 1","terminalId":"t-1"}',
      );
    });

    it("gives the business settings unchanged for an empty override", async () => {
      storage.setItem(TERMINAL_KEY, TERMINAL);
      const result = await store.loadHardwareConfig(BUSINESS);
      expect(result.config.printer_name).toBe("Front");
      expect(result.register).toBe("Register 1");
      // A register without a name has none, not the empty text.
      terminal().name = "";
      expect(await store.loadHardwareConfig(BUSINESS, { force: true })).toMatchObject({ register: null, terminalId: TERMINAL });
    });

    it("reads no override without a register on the device", async () => {
      const result = await store.loadHardwareConfig(BUSINESS);
      expect(result.terminalId).toBeNull();
      expect(result.register).toBeNull();
      expect(backend.requestsOf("select", "pos_terminals")).toHaveLength(0);
    });

    it("ignores a register of another business", async () => {
      storage.setItem(TERMINAL_KEY, TERMINAL);
      terminal().business_id = "other";
      terminal().device_config = { printer_name: "Theirs" };
      const result = await store.loadHardwareConfig(BUSINESS);
      expect(result).toMatchObject({ register: null, terminalId: TERMINAL, stale: false, error: null });
      expect(result.config.printer_name).toBe("Front");
    });

    it("answers copies of the defaults without a business and reads nothing", async () => {
      const result = await store.loadHardwareConfig("");
      expect(result).toEqual({ config: DEFAULT_HARDWARE_CONFIG, register: null, terminalId: null, stale: false, error: null });
      expect(result.config).not.toBe(DEFAULT_HARDWARE_CONFIG);
      expect(backend.requests).toHaveLength(0);
    });

    it("answers from the cache for 30 000 ms, then reads again", async () => {
      await store.loadHardwareConfig(BUSINESS);
      clock += 29_999;
      await store.loadHardwareConfig(BUSINESS);
      expect(backend.requestsOf("select", "businesses")).toHaveLength(1);
      clock += 1;
      await store.loadHardwareConfig(BUSINESS);
      expect(backend.requestsOf("select", "businesses")).toHaveLength(2);
    });

    it("reads the backend again when forced, after a save, and after invalidation", async () => {
      await store.loadHardwareConfig(BUSINESS);
      await store.loadHardwareConfig(BUSINESS, { force: true });
      expect(backend.requestsOf("select", "businesses")).toHaveLength(2);

      await store.saveBusinessHardware(BUSINESS, { paper_width: 58 });
      expect((await store.loadHardwareConfig(BUSINESS)).config.paper_width).toBe(58);
      expect(backend.requestsOf("select", "businesses")).toHaveLength(4);

      store.invalidateHardwareConfig(BUSINESS);
      await store.loadHardwareConfig(BUSINESS);
      store.invalidateHardwareConfig();
      await store.loadHardwareConfig(BUSINESS);
      expect(backend.requestsOf("select", "businesses")).toHaveLength(6);
    });

    it("keeps working when local storage refuses every call", async () => {
      storage.broken = true;
      const result = await store.loadHardwareConfig(BUSINESS);
      expect(result).toMatchObject({ terminalId: null, stale: false, error: null });
      expect(result.config.printer_name).toBe("Front");
    });
  });

  describe("when the backend cannot be read", () => {
    it("answers the defaults with the register id when nothing is known", async () => {
      storage.setItem(TERMINAL_KEY, TERMINAL);
      backend.failures.set("businesses", { message: "connection refused" });

      const result = await store.loadHardwareConfig(BUSINESS);

      expect(result).toEqual({
        config: DEFAULT_HARDWARE_CONFIG,
        register: null,
        terminalId: TERMINAL,
        stale: true,
        error: "connection refused",
      });
      expect(backend.requestsOf("select", "pos_terminals")).toHaveLength(0);
      expect(storage.getItem(MIRROR)).toBeNull();
    });

    it.each([
      ["a settings error without a message", "businesses", { code: "500" }, "Could not load hardware settings."],
      ["a failed settings request", "businesses", new Error("Failed to fetch"), "Failed to fetch"],
      ["a register error without a message", "pos_terminals", { message: "" }, "Could not load register hardware override."],
      ["a register error", "pos_terminals", { message: "timeout" }, "timeout"],
    ])("gives the error text for %s", async (_name, table, failure, text) => {
      storage.setItem(TERMINAL_KEY, TERMINAL);
      backend.failures.set(table, failure);
      const result = await store.loadHardwareConfig(BUSINESS);
      expect(result).toMatchObject({ stale: true, error: text });
    });

    it("answers an old cache entry as stale and leaves the entry unchanged", async () => {
      storage.setItem(TERMINAL_KEY, TERMINAL);
      await store.loadHardwareConfig(BUSINESS);
      // The page's own cache comes before the mirror, which another tab may have rewritten.
      storage.setItem(MIRROR, JSON.stringify({ config: { printer_name: "Other tab" }, register: null, terminalId: null }));
      clock += 5 * 60_000;
      backend.failures.set("businesses", { message: "down" });

      const stale = await store.loadHardwareConfig(BUSINESS);
      expect(stale).toMatchObject({ register: "Register 1", terminalId: TERMINAL, stale: true, error: "down" });
      expect(stale.config.printer_name).toBe("Front");
      // A failed load leaves the mirror as it found it.
      expect(JSON.parse(storage.getItem(MIRROR) ?? "null").config).toEqual({ printer_name: "Other tab" });

      // Once the backend answers again, the next load reads it: the stale answer was not cached.
      backend.failures.clear();
      (backend.rows("businesses")[0] as Record<string, unknown>).settings = { hardware: { printer_name: "Back" } };
      expect(await store.loadHardwareConfig(BUSINESS)).toMatchObject({ stale: false, error: null, config: { printer_name: "Back" } });
    });

    it("falls back to the mirror of an earlier page", async () => {
      storage.setItem(
        MIRROR,
        JSON.stringify({ config: { print_mode: "device_server", paper_width: "58", stray: 1 }, register: "Register 2" }),
      );
      // Known at once, before any request; the cache of this page comes first.
      expect(store.lastKnownHardwareConfig(BUSINESS)).toMatchObject({ config: { paper_width: 58 }, register: "Register 2" });
      expect(backend.requests).toEqual([]);
      backend.failures.set("businesses", new Error("offline"));
      expect(await store.loadHardwareConfig(BUSINESS)).toEqual({
        config: { ...DEFAULT_HARDWARE_CONFIG, print_mode: "device_server", paper_width: 58 },
        register: "Register 2",
        terminalId: null,
        stale: true,
        error: "offline",
      });
      backend.failures.clear();
      await store.loadHardwareConfig(BUSINESS, { force: true });
      storage.values.delete(MIRROR);
      expect(store.lastKnownHardwareConfig(BUSINESS)?.config.printer_name).toBe("Front");
    });

    it.each(["not json", '{"register":"R"}', "null"])("ignores an unusable mirror %j", async (mirror) => {
      storage.setItem(MIRROR, mirror);
      backend.failures.set("businesses", new Error("offline"));
      expect(await store.loadHardwareConfig(BUSINESS)).toMatchObject({ config: DEFAULT_HARDWARE_CONFIG, register: null });
    });
  });

  describe("saving", () => {
    it("merges the patch into the stored record and keeps the other settings members", async () => {
      const saved = await store.saveBusinessHardware(BUSINESS, { cash_drawer: true, unknown_member: "x" } as never);

      const expected = { ...DEFAULT_HARDWARE_CONFIG, print_mode: "device_server", printer_name: "Front", auto_print: true, cash_drawer: true };
      expect(saved).toEqual(expected);
      expect(backend.requestsOf("rpc", "set_business_hardware")[0]?.args).toEqual({ p_business_id: BUSINESS, p_hardware: expected });
      expect(backend.rows("businesses")[0]?.settings).toEqual({ hardware: expected, budgets: { a: 1 } });
    });

    it("starts from the defaults when the business has no settings document", async () => {
      (backend.rows("businesses")[0] as Record<string, unknown>).settings = null;
      expect(await store.saveBusinessHardware(BUSINESS, { paper_width: "58" })).toEqual({ ...DEFAULT_HARDWARE_CONFIG, paper_width: 58 });
    });

    it("never touches a register override", async () => {
      storage.setItem(TERMINAL_KEY, TERMINAL);
      terminal().device_config = { printer_name: "Own" };
      await store.saveBusinessHardware(BUSINESS, { printer_name: "Shared" });
      expect((await store.loadHardwareConfig(BUSINESS)).config.printer_name).toBe("Own");
    });

    it("refuses to save without a business before any request", async () => {
      await expect(store.saveBusinessHardware(undefined, {})).rejects.toThrow("saveBusinessHardware: businessId required");
      expect(backend.requests).toHaveLength(0);
    });

    it.each([
      ["the read", "businesses"],
      ["the write", "set_business_hardware"],
    ])("fails with the backend's message when %s fails and keeps the cache", async (_name, target) => {
      await store.loadHardwareConfig(BUSINESS);
      backend.failures.set(target, { message: "permission denied" });
      await expect(store.saveBusinessHardware(BUSINESS, { auto_print: false })).rejects.toThrow("permission denied");
      backend.failures.clear();
      await store.loadHardwareConfig(BUSINESS);
      // One load and the save's read: the last load was answered by the kept cache entry.
      expect(backend.requestsOf("select", "businesses")).toHaveLength(2);
    });
  });
});
