import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_HARDWARE_CONFIG, type HardwareConfig, type HardwareConfigResult } from "./hardware-config";
import type { PrinterProbe } from "./print-manager";
import type { TillReaderCheck, TillReaderChoice } from "./till-reader";
import { createTillStatusMonitor, type TillStatusDeps } from "./till-status-monitor";

const DEVICE: HardwareConfig = { ...DEFAULT_HARDWARE_CONFIG, print_mode: "device_server", printer_name: "Front" };
const loaded = (config: HardwareConfig, patch: Partial<HardwareConfigResult> = {}): HardwareConfigResult => ({
  config,
  register: null,
  terminalId: null,
  stale: false,
  error: null,
  ...patch,
});
const FRONT: PrinterProbe = { available: true, printers: ["Front"], defaultPrinter: "Front" };
const ONLINE: TillReaderCheck = { provider: "stripe", id: "R", status: "online", label: "Counter", error: null };

/** Deps whose answers a test swaps; each answer may be a value or a promise it controls. */
function fakeDeps() {
  const answers = {
    config: (): Promise<HardwareConfigResult> => Promise.resolve(loaded(DEVICE)),
    probe: (): Promise<PrinterProbe> => Promise.resolve(FRONT),
    choice: (): Promise<TillReaderChoice> => Promise.resolve({ provider: "stripe", id: "R" }),
    check: (): Promise<TillReaderCheck | null> => Promise.resolve(ONLINE),
  };
  const page = { hidden: false, native: false };
  const deps = {
    loadHardwareConfig: vi.fn((_businessId: string, _options: { force?: boolean }) => answers.config()),
    probe: vi.fn(() => answers.probe()),
    isNativeShell: () => page.native,
    loadTillReader: vi.fn((_businessId: string, _storeId: string | null) => answers.choice()),
    checkTillReader: vi.fn((_businessId: string, _choice: TillReaderChoice) => answers.check()),
    now: () => Date.now(),
    isPageHidden: () => page.hidden,
  } satisfies TillStatusDeps;
  return { deps, answers, page };
}

function never<T>(): Promise<T> {
  return new Promise<T>(() => undefined);
}

function started(inputs = { businessId: "b-1", storeId: "s-1", enabled: true }) {
  const fake = fakeDeps();
  const monitor = createTillStatusMonitor(fake.deps);
  return { ...fake, monitor, start: () => monitor.start(inputs) };
}

describe("till status monitor", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_700_000_000_000);
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("loads the configuration, then probes and checks the reader, and records when it ended", async () => {
    const { monitor, deps, start } = started();
    start();
    expect(monitor.getSnapshot()).toMatchObject({ checking: true, checkedAt: null, reader: undefined });
    await vi.advanceTimersByTimeAsync(0);
    expect(monitor.getSnapshot()).toEqual({
      config: DEVICE,
      probe: FRONT,
      reader: ONLINE,
      cloudProblem: false,
      checking: false,
      checkedAt: 1_700_000_000_000,
    });
    expect(deps.loadHardwareConfig).toHaveBeenCalledWith("b-1", { force: false });
    expect(deps.loadTillReader).toHaveBeenCalledWith("b-1", "s-1");
  });

  it("probes no printers in browser print mode outside a native shell, but does inside one", async () => {
    const { monitor, deps, answers, page, start } = started();
    answers.config = () => Promise.resolve(loaded(DEFAULT_HARDWARE_CONFIG));
    start();
    await vi.advanceTimersByTimeAsync(0);
    expect(deps.probe).not.toHaveBeenCalled();
    expect(monitor.getSnapshot().probe).toBeNull();

    page.native = true;
    await monitor.refresh();
    expect(deps.probe).toHaveBeenCalledTimes(1);
  });

  it("does nothing without a business or while disabled", async () => {
    for (const inputs of [
      { businessId: null, storeId: null, enabled: true },
      { businessId: "b-1", storeId: null, enabled: false },
    ]) {
      const { monitor, deps } = started();
      monitor.start(inputs);
      await monitor.refresh({ force: true });
      await vi.advanceTimersByTimeAsync(600_000);
      expect(deps.loadHardwareConfig).not.toHaveBeenCalled();
      expect(monitor.getSnapshot().checking).toBe(false);
    }
  });

  it("joins a run in flight and follows forced requests with exactly one forced run", async () => {
    const { monitor, deps, answers, start } = started();
    let release: () => void = () => undefined;
    answers.config = () => new Promise((resolve) => (release = () => resolve(loaded(DEVICE))));
    start();
    const joined = [monitor.refresh(), monitor.refresh({ force: true }), monitor.refresh({ force: true })];
    expect(deps.loadHardwareConfig).toHaveBeenCalledTimes(1);
    release();
    await Promise.all(joined);
    await vi.advanceTimersByTimeAsync(0);
    expect(deps.loadHardwareConfig.mock.calls.map((call) => call[1])).toEqual([{ force: false }, { force: true }]);
  });

  it("flags the servers when the configuration is stale, failed or late, and keeps the configuration it holds", async () => {
    const { monitor, answers, start } = started();
    answers.config = () => Promise.resolve(loaded(DEVICE, { stale: true }));
    start();
    await vi.advanceTimersByTimeAsync(0);
    // With nothing held yet, even a stale answer is the best configuration there is.
    expect(monitor.getSnapshot()).toMatchObject({ config: DEVICE, cloudProblem: true });

    answers.config = () => Promise.resolve(loaded(DEFAULT_HARDWARE_CONFIG, { error: "Could not load hardware settings." }));
    await monitor.refresh();
    expect(monitor.getSnapshot()).toMatchObject({ config: DEVICE, cloudProblem: true });

    answers.config = () => never();
    const late = monitor.refresh();
    await vi.advanceTimersByTimeAsync(12_000);
    await late;
    expect(monitor.getSnapshot()).toMatchObject({ config: DEVICE, cloudProblem: true, checking: false });

    const fresh = { ...DEVICE, printer_name: "Bar" };
    answers.config = () => Promise.resolve(loaded(fresh));
    await monitor.refresh();
    expect(monitor.getSnapshot()).toMatchObject({ config: fresh, cloudProblem: false });
  });

  it("counts a probe slower than the step limit as not available and ignores its late answer", async () => {
    const { monitor, answers, start } = started();
    answers.probe = () => new Promise((resolve) => setTimeout(() => resolve(FRONT), 13_000));
    start();
    await vi.advanceTimersByTimeAsync(12_000);
    expect(monitor.getSnapshot().probe).toEqual({ available: false, printers: [], defaultPrinter: null });
    await vi.advanceTimersByTimeAsync(2_000);
    expect(monitor.getSnapshot().probe?.available).toBe(false);
  });

  it("keeps the known reader, marked failed, when a later reader step fails before choosing one", async () => {
    const { monitor, answers, start } = started();
    start();
    await vi.advanceTimersByTimeAsync(0);
    expect(monitor.getSnapshot().reader).toEqual(ONLINE);

    answers.check = () => never();
    const timedOut = monitor.refresh();
    await vi.advanceTimersByTimeAsync(12_000);
    await timedOut;
    expect(monitor.getSnapshot().reader).toEqual({ ...ONLINE, status: "error", error: "Timed out." });

    answers.choice = () => Promise.resolve({ error: "Could not load payment settings." });
    answers.check = () => Promise.resolve({ provider: null, id: null, status: "error", label: null, error: "Could not load payment settings." });
    await monitor.refresh();
    expect(monitor.getSnapshot().reader).toEqual({ ...ONLINE, status: "error", error: "Could not load payment settings." });

    // A store without a reader replaces what was known.
    answers.check = () => Promise.resolve(null);
    await monitor.refresh();
    expect(monitor.getSnapshot().reader).toBeNull();
  });

  it("refreshes every five minutes while the page is visible, and only while started", async () => {
    const { monitor, deps, page, start } = started();
    start();
    await vi.advanceTimersByTimeAsync(300_000);
    expect(deps.loadHardwareConfig).toHaveBeenCalledTimes(2);
    expect(deps.loadHardwareConfig).toHaveBeenLastCalledWith("b-1", { force: false });

    page.hidden = true;
    await vi.advanceTimersByTimeAsync(300_000);
    expect(deps.loadHardwareConfig).toHaveBeenCalledTimes(2);

    page.hidden = false;
    monitor.stop();
    await vi.advanceTimersByTimeAsync(900_000);
    expect(deps.loadHardwareConfig).toHaveBeenCalledTimes(2);
  });

  it("drops the results of a run that ends after its owner", async () => {
    const { monitor, answers, start } = started();
    let release: () => void = () => undefined;
    answers.config = () => new Promise((resolve) => (release = () => resolve(loaded(DEVICE))));
    start();
    monitor.stop();
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(monitor.getSnapshot()).toMatchObject({ config: null, reader: undefined, checkedAt: null });
  });

  it("runs again for a store that changed during a run", async () => {
    const { monitor, deps, answers } = started();
    let release: () => void = () => undefined;
    answers.config = () => new Promise((resolve) => (release = () => resolve(loaded(DEVICE))));
    monitor.start({ businessId: "b-1", storeId: "s-1", enabled: true });
    monitor.stop();
    monitor.start({ businessId: "b-1", storeId: "s-2", enabled: true });
    answers.config = () => Promise.resolve(loaded(DEVICE));
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(deps.loadTillReader.mock.calls.map((call) => call[1])).toEqual(["s-1", "s-2"]);
  });

  it("refreshes on demand only when the status is older than a minute", async () => {
    const { monitor, deps, start } = started();
    await monitor.refreshIfStale();
    start();
    await vi.advanceTimersByTimeAsync(59_000);
    await monitor.refreshIfStale();
    expect(deps.loadHardwareConfig).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(2_000);
    await monitor.refreshIfStale();
    expect(deps.loadHardwareConfig).toHaveBeenCalledTimes(2);
  });

  describe("when the connection returns", () => {
    async function reconnectAfter(secondsSinceRun: number, reader: TillReaderCheck | null, hidden = false) {
      const fake = started();
      fake.answers.check = () => Promise.resolve(reader);
      fake.monitor.setOnline(true);
      fake.start();
      await vi.advanceTimersByTimeAsync(0);
      fake.monitor.setOnline(false);
      await vi.advanceTimersByTimeAsync(secondsSinceRun * 1000);
      fake.page.hidden = hidden;
      fake.monitor.setOnline(true);
      await vi.advanceTimersByTimeAsync(9_999);
      const before = fake.deps.loadHardwareConfig.mock.calls.length;
      await vi.advanceTimersByTimeAsync(1);
      return fake.deps.loadHardwareConfig.mock.calls.slice(before).map((call) => call[1]);
    }

    it.each<[string, number, TillReaderCheck | null, boolean, Array<{ force: boolean }>]>([
      ["a recent run with the reader online needs none", 30, ONLINE, false, []],
      ["a recent run without a reader needs none", 30, null, false, []],
      ["a reader in error forces one", 30, { ...ONLINE, status: "error", error: "x" }, false, [{ force: true }]],
      ["an offline reader forces one", 30, { ...ONLINE, status: "offline" }, false, [{ force: true }]],
      ["a run older than a minute forces one", 55, ONLINE, false, [{ force: true }]],
      ["a hidden page waits for the schedule", 55, ONLINE, true, []],
    ])("%s", async (_name, seconds, reader, hidden, expected) => {
      expect(await reconnectAfter(seconds, reader, hidden)).toEqual(expected);
    });

    it("forgets the re-check when the connection drops again", async () => {
      const { monitor, deps, answers, start } = started();
      answers.check = () => Promise.resolve({ ...ONLINE, status: "offline" });
      monitor.setOnline(false);
      start();
      await vi.advanceTimersByTimeAsync(0);
      monitor.setOnline(true);
      await vi.advanceTimersByTimeAsync(5_000);
      monitor.setOnline(false);
      await vi.advanceTimersByTimeAsync(20_000);
      expect(deps.loadHardwareConfig).toHaveBeenCalledTimes(1);
    });
  });
});
