// @vitest-environment jsdom
import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createScanBuffer, useBarcodeScanner, type ScannerKey } from "./use-barcode-scanner";

/** Feeds a buffer keys at given times; answers the codes it handed over. */
function feed(keys: Array<[number, ScannerKey]>, options = { minLength: 3, maxInterval: 100, preventDefault: true }) {
  let clock = 0;
  const buffer = createScanBuffer({ ...options, now: () => clock });
  const codes: string[] = [];
  for (const [at, key] of keys) {
    clock = at;
    const code = buffer.handleKey(key);
    if (code !== null) codes.push(code);
  }
  return codes;
}

const chars = (text: string, start = 0, step = 10): Array<[number, ScannerKey]> =>
  Array.from(text).map((key, index) => [start + index * step, { key }]);

describe("scan buffer", () => {
  it.each<[string, Array<[number, ScannerKey]>, string[]]>([
    ["a fast code ended by Enter", [...chars("4006"), [40, { key: "Enter" }]], ["4006"]],
    ["Enter by code only", [...chars("ABC"), [30, { code: "NumpadEnter" }]], ["ABC"]],
    ["Enter by key code only", [...chars("ABC"), [30, { keyCode: 13 }]], ["ABC"]],
    ["a buffer shorter than the minimum", [...chars("12"), [20, { key: "Enter" }]], []],
    ["named keys are not characters", [[0, { key: "Shift" }], ...chars("ab", 5), [25, { key: "Tab" }], [30, { key: "Enter" }]], []],
    ["a gap over the interval starts a new code", [...chars("99"), ...chars("123", 300), [330, { key: "Enter" }]], ["123"]],
    ["a gap of exactly the interval keeps the code", [...chars("12"), [110, { key: "3" }], [120, { key: "Enter" }]], ["123"]],
    ["a slow Enter empties the buffer first", [...chars("123"), [500, { key: "Enter" }]], []],
  ])("%s", (_name, keys, expected) => {
    expect(feed(keys)).toEqual(expected);
  });

  it("keeps a short buffer through Enter so the code can go on", () => {
    expect(feed([...chars("12"), [20, { key: "Enter" }], [30, { key: "3" }], [40, { key: "Enter" }]])).toEqual(["123"]);
  });

  it("prevents Enter's default only when it hands over a code and is asked to", () => {
    const preventDefault = vi.fn();
    feed([...chars("12"), [20, { key: "Enter", preventDefault }]]);
    expect(preventDefault).not.toHaveBeenCalled();
    feed([...chars("123"), [30, { key: "Enter", preventDefault }]]);
    expect(preventDefault).toHaveBeenCalledTimes(1);
    feed([...chars("123"), [30, { key: "Enter", preventDefault }]], { minLength: 3, maxInterval: 100, preventDefault: false });
    expect(preventDefault).toHaveBeenCalledTimes(1);
  });
});

describe("useBarcodeScanner", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const type = (text: string) => {
    for (const key of text) window.dispatchEvent(new KeyboardEvent("keydown", { key }));
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", cancelable: true }));
  };

  it("listens to the window only while enabled and calls the latest callback", () => {
    const first = vi.fn();
    const second = vi.fn();
    const { rerender, unmount } = renderHook(({ onScan, enabled }) => useBarcodeScanner(onScan, { enabled }), {
      initialProps: { onScan: first, enabled: true },
    });
    type("0123");
    expect(first).toHaveBeenCalledWith("0123");

    rerender({ onScan: second, enabled: true });
    type("4567");
    expect(second).toHaveBeenCalledWith("4567");

    rerender({ onScan: second, enabled: false });
    type("8888");
    unmount();
    type("9999");
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledTimes(1);
  });
});
