// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useTicker } from "./use-ticker";

describe("useTicker", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("re-renders its owner every interval and stops with it", () => {
    let renders = 0;
    const { rerender, unmount } = renderHook(({ interval }) => {
      renders += 1;
      useTicker(interval);
    }, { initialProps: { interval: 30_000 as number | undefined } });
    act(() => vi.advanceTimersByTime(29_999));
    expect(renders).toBe(1);
    act(() => vi.advanceTimersByTime(1));
    expect(renders).toBe(2);

    rerender({ interval: 1_000 });
    expect(renders).toBe(3);
    for (let second = 0; second < 3; second += 1) act(() => vi.advanceTimersByTime(1_000));
    expect(renders).toBe(6);

    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
