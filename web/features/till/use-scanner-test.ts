// The scanner test of the hardware settings: a short armed window in which the next scan
// of the keyboard-wedge scanner is caught and shown.
import { useCallback, useEffect, useRef, useState } from "react";
import { pageKeySource, useBarcodeScanner, type ScannerKeySource } from "@/shared/barcodes/use-barcode-scanner";

export const SCANNER_TEST_TIMEOUT_MS = 30_000;
const SCANNER_TEST_MIN_LENGTH = 3;

export interface ScannerTestScan {
  code: string;
  at: number;
}

export interface ScannerTest {
  armed: boolean;
  lastScan: ScannerTestScan | null;
  arm(): void;
  disarm(): void;
  clear(): void;
}

export interface ScannerTestOptions {
  timeoutMs?: number;
  /** Where key-downs come from; the page's window by default. */
  source?: ScannerKeySource | null;
  now?: () => number;
}

export function useScannerTest(options: ScannerTestOptions = {}): ScannerTest {
  const { timeoutMs = SCANNER_TEST_TIMEOUT_MS, now = Date.now } = options;
  const [armed, setArmed] = useState(false);
  const [lastScan, setLastScan] = useState<ScannerTestScan | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const armedRef = useRef(false);
  const nowRef = useRef(now);
  nowRef.current = now;

  const stopTimer = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }, []);

  const disarm = useCallback(() => {
    stopTimer();
    armedRef.current = false;
    setArmed(false);
  }, [stopTimer]);

  const arm = useCallback(() => {
    if (armedRef.current) return;
    armedRef.current = true;
    setArmed(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      if (armedRef.current) disarm();
    }, timeoutMs);
  }, [timeoutMs, disarm]);

  const clear = useCallback(() => {
    disarm();
    setLastScan(null);
  }, [disarm]);

  const onScan = useCallback(
    (code: string) => {
      setLastScan({ code: String(code), at: nowRef.current() });
      disarm();
    },
    [disarm],
  );

  useBarcodeScanner(
    onScan,
    { enabled: armed, minLength: SCANNER_TEST_MIN_LENGTH },
    options.source === undefined ? pageKeySource() : options.source,
  );

  useEffect(() => stopTimer, [stopTimer]);

  return { armed, lastScan, arm, disarm, clear };
}
