// Re-renders its owner every interval so relative times ("2 min ago") stay current.
import { useEffect, useState } from "react";
import { TICKER_DEFAULT_MS } from "./device-status";

export function useTicker(intervalMs: number = TICKER_DEFAULT_MS): void {
  const [, setTick] = useState(0);
  useEffect(() => {
    const timer = setInterval(() => setTick((tick) => tick + 1), intervalMs);
    return () => clearInterval(timer);
  }, [intervalMs]);
}
