// The keyboard-wedge barcode scanner: a scanner types a code much faster than a person
// and ends it with Enter, so keys that follow each other closely are collected and
// handed over as one code when Enter arrives.
import { useEffect, useRef } from "react";

export interface BarcodeScannerOptions {
  /** Shortest code handed over; shorter buffers ignore Enter. */
  minLength?: number;
  /** A key later than this after the previous one starts a new code. */
  maxInterval?: number;
  preventDefault?: boolean;
  enabled?: boolean;
}

/** The parts of a key-down event the scanner reads. */
export interface ScannerKey {
  key?: string;
  code?: string;
  keyCode?: number;
  preventDefault?: () => void;
}

export interface ScannerKeySource {
  addEventListener(type: "keydown", listener: (event: ScannerKey) => void): void;
  removeEventListener(type: "keydown", listener: (event: ScannerKey) => void): void;
}

export const DEFAULT_MIN_LENGTH = 3;
export const DEFAULT_MAX_INTERVAL_MS = 100;

function isEnter(event: ScannerKey): boolean {
  return event.key === "Enter" || event.code === "Enter" || event.code === "NumpadEnter" || event.keyCode === 13;
}

/**
 * The scanner's buffer: feed it every key-down; it answers the code when a key ends one
 * (and prevents that key's default when asked to), else null.
 */
export function createScanBuffer(options: { minLength: number; maxInterval: number; preventDefault: boolean; now: () => number }) {
  let buffer = "";
  let lastKeyAt: number | null = null;
  return {
    handleKey(event: ScannerKey): string | null {
      const at = options.now();
      if (lastKeyAt !== null && at - lastKeyAt > options.maxInterval) buffer = "";
      lastKeyAt = at;
      if (isEnter(event)) {
        if (buffer.length < options.minLength) return null;
        const code = buffer;
        buffer = "";
        if (options.preventDefault) event.preventDefault?.();
        return code;
      }
      if (typeof event.key === "string" && event.key.length === 1) buffer += event.key;
      return null;
    },
  };
}

/** The page's window as a key source, or null outside a browser. */
export function pageKeySource(): ScannerKeySource | null {
  return typeof window === "undefined" ? null : (window as unknown as ScannerKeySource);
}

/** Listens to the window's key-downs while enabled and calls `onScan` with each code. */
export function useBarcodeScanner(
  onScan: (code: string) => void,
  options: BarcodeScannerOptions = {},
  source: ScannerKeySource | null = pageKeySource(),
): void {
  const { minLength = DEFAULT_MIN_LENGTH, maxInterval = DEFAULT_MAX_INTERVAL_MS, preventDefault = true, enabled = true } = options;
  // The latest callback, so a new function each render does not re-attach the listener.
  const callback = useRef(onScan);
  useEffect(() => {
    callback.current = onScan;
  }, [onScan]);

  useEffect(() => {
    if (!enabled || source === null) return undefined;
    const scanBuffer = createScanBuffer({ minLength, maxInterval, preventDefault, now: () => Date.now() });
    const listener = (event: ScannerKey) => {
      const code = scanBuffer.handleKey(event);
      if (code !== null) callback.current(code);
    };
    source.addEventListener("keydown", listener);
    return () => source.removeEventListener("keydown", listener);
  }, [enabled, minLength, maxInterval, preventDefault, source]);
}
