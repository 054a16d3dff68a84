import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { withTimeout } from "./with-timeout";

describe("withTimeout", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const after = <T>(ms: number, value: T, fail = false) =>
    new Promise<T>((resolve, reject) => setTimeout(() => (fail ? reject(new Error("x")) : resolve(value)), ms));

  it.each([
    ["a value before the limit", () => after(50, "done"), "done"],
    ["a value after the limit", () => after(13_000, "late"), "fallback"],
    ["a failure before the limit", () => after(50, "x", true), "fallback"],
    ["an operation that throws at once", () => {
      throw new Error("sync");
    }, "fallback"],
  ])("settles %s", async (_name, operation, expected) => {
    const result = withTimeout(operation, 12_000, "fallback");
    await vi.advanceTimersByTimeAsync(14_000);
    expect(await result).toBe(expected);
  });

  it("clears its timer when the operation finishes first", async () => {
    const result = withTimeout(Promise.resolve(1), 12_000, 0);
    expect(await result).toBe(1);
    expect(vi.getTimerCount()).toBe(0);
  });
});
