// @vitest-environment jsdom
import { act, cleanup, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { currentNotices, MAX_NOTICES } from "./toast";
import { Toaster } from "./toaster";
import { useToast } from "./use-toast";

function Notify({ onReady }: { onReady: (toast: ReturnType<typeof useToast>["toast"]) => void }) {
  onReady(useToast().toast);
  return null;
}

describe("useToast", () => {
  let show: ReturnType<typeof useToast>["toast"] = () => 0;
  beforeEach(() => {
    vi.useFakeTimers();
    render(
      <>
        <Toaster />
        <Notify onReady={(toast) => (show = toast)} />
      </>,
    );
  });
  function showNow(options: Parameters<typeof show>[0]) {
    let id = 0;
    act(() => void (id = show(options)));
    return id;
  }
  function advance(ms: number) {
    act(() => void vi.advanceTimersByTime(ms));
  }
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it.each([
    { given: undefined, closesAfter: 5000 },
    { given: 1500, closesAfter: 1500 },
    { given: 12_000, closesAfter: 12_000 },
  ])("shows title and description and closes by itself after $closesAfter ms (duration $given)", ({ given, closesAfter }) => {
    showNow({ title: "Receipt printed", description: "Sent to Counter", ...(given === undefined ? {} : { duration: given }) });
    const status = screen.getByRole("status");
    expect(within(status).getByText("Receipt printed")).toBeTruthy();
    expect(within(status).getByText("Sent to Counter")).toBeTruthy();
    advance(closesAfter - 1);
    expect(screen.queryByText("Receipt printed")).not.toBeNull();
    advance(1);
    expect(screen.queryByText("Receipt printed")).toBeNull();
    expect(screen.queryByText("Sent to Counter")).toBeNull();
  });

  it("shows a description alone as the notice's headline", () => {
    showNow({ description: "Saved on this device" });
    expect(within(screen.getByRole("status")).getByText("Saved on this device")).toBeTruthy();
  });

  it.each([
    { variant: "destructive" as const, role: "alert", other: "status" },
    { variant: "default" as const, role: "status", other: "alert" },
    { variant: undefined, role: "status", other: "alert" },
  ])("shows a $variant notice as $role", ({ variant, role, other }) => {
    showNow({ title: "Could not save", description: "denied", ...(variant ? { variant } : {}) });
    expect(within(screen.getByRole(role)).getByText("Could not save")).toBeTruthy();
    expect(screen.queryByRole(other)).toBeNull();
  });

  it("shows nothing with a role while no notice is shown", () => {
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("closes a notice with its close button, ending its timer, and leaves the others", () => {
    showNow({ title: "First" });
    showNow({ title: "Second", variant: "destructive" });
    act(() => within(screen.getByRole("alert")).getByRole("button", { name: "Close notice" }).click());
    expect(screen.queryByText("Second")).toBeNull();
    expect(screen.getByText("First")).toBeTruthy();
    expect(vi.getTimerCount()).toBe(1);
  });

  it("keeps a notice with an endless duration until it is closed", () => {
    showNow({ title: "Printer offline", duration: Infinity });
    advance(60 * 60_000);
    expect(screen.getByText("Printer offline")).toBeTruthy();
    act(() => screen.getByRole("button", { name: "Close notice" }).click());
    expect(screen.queryByText("Printer offline")).toBeNull();
  });

  it("shows at most a few notices at once, the newest, and ends the timers of those pushed out", () => {
    for (let i = 1; i <= MAX_NOTICES + 4; i++) showNow({ title: `Notice ${i}` });
    expect(screen.getAllByRole("button", { name: "Close notice" })).toHaveLength(MAX_NOTICES);
    expect(screen.getByText(`Notice ${MAX_NOTICES + 4}`)).toBeTruthy();
    expect(screen.queryByText("Notice 1")).toBeNull();
    expect(vi.getTimerCount()).toBe(MAX_NOTICES);
  });

  it("ends every notice and timer when the toaster leaves the page", () => {
    showNow({ title: "Receipt printed" });
    showNow({ title: "Receipt printer not reached", variant: "destructive", duration: Infinity });
    cleanup();
    expect(currentNotices()).toHaveLength(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  // A till shows a notice with many sales (a receipt printer that is not reached, for one):
  // one that has closed must leave nothing behind on the page, or memory grows all day.
  it("leaves no listener, timer or kept notice behind once notices have closed", () => {
    const targets = [document, window] as const;
    const spies = targets.flatMap((target) => [vi.spyOn(target, "addEventListener"), vi.spyOn(target, "removeEventListener")]);
    const open = () => spies.reduce((sum, spy, i) => sum + (i % 2 === 0 ? 1 : -1) * spy.mock.calls.length, 0);
    const before = open();
    for (let i = 0; i < 120; i++) {
      showNow({ title: `Receipt printer not reached ${i}`, variant: "destructive" });
      expect(screen.getByText(`Receipt printer not reached ${i}`)).toBeTruthy();
      // Shown and closed, as between two customers.
      advance(6000);
    }
    expect(screen.queryByText(/Receipt printer not reached/)).toBeNull();
    expect(open()).toBe(before);
    expect(currentNotices()).toHaveLength(0);
    expect(vi.getTimerCount()).toBe(0);
  });
});
