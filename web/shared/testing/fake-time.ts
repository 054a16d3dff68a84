// Tests under fake timers wait for nothing in real time: each step lets what is due now
// (zero-delay timers, the promises they settle, React's updates) run, then looks.
import { act } from "@testing-library/react";
import { vi } from "vitest";

/** Runs the timers due within *ms* of fake time (none: only those due now), inside act. */
export async function settle(ms = 0): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}
