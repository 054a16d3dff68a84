// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useScannerTest } from "./use-scanner-test";

function type(text: string, gapMs = 20) {
  for (const key of text) {
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key }));
      vi.advanceTimersByTime(gapMs);
    });
  }
  act(() => {
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" }));
  });
}

describe("useScannerTest", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_700_000_000_000);
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("catches the next scan while armed, then disarms", () => {
    const { result } = renderHook(() => useScannerTest());
    type("1234");
    expect(result.current.lastScan).toBeNull();

    act(() => result.current.arm());
    expect(result.current.armed).toBe(true);
    type("12");
    expect(result.current).toMatchObject({ armed: true, lastScan: null });
    act(() => vi.advanceTimersByTime(200));
    type("5012");
    expect(result.current.armed).toBe(false);
    expect(result.current.lastScan).toEqual({ code: "5012", at: Date.now() });

    act(() => result.current.clear());
    expect(result.current).toMatchObject({ armed: false, lastScan: null });
  });

  it("disarms after the time-out, keeping the last scan, and does not restart the timer when armed again", () => {
    const { result } = renderHook(() => useScannerTest());
    act(() => result.current.arm());
    type("ABCD");
    const scan = result.current.lastScan;

    act(() => result.current.arm());
    act(() => vi.advanceTimersByTime(20_000));
    act(() => result.current.arm());
    act(() => vi.advanceTimersByTime(10_000));
    expect(result.current.armed).toBe(false);
    expect(result.current.lastScan).toBe(scan);
  });

  it("cancels the time-out on disarm so a later arming gets its full window", () => {
    const { result } = renderHook(() => useScannerTest({ timeoutMs: 1_000 }));
    act(() => result.current.arm());
    act(() => vi.advanceTimersByTime(900));
    act(() => result.current.disarm());
    act(() => result.current.arm());
    act(() => vi.advanceTimersByTime(500));
    expect(result.current.armed).toBe(true);
    act(() => vi.advanceTimersByTime(500));
    expect(result.current.armed).toBe(false);
  });
});
