// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { toast as sonnerToast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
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
  // The toaster takes a notice on its next tick.
  async function showNow(options: Parameters<typeof show>[0]) {
    await act(async () => {
      show(options);
      await vi.advanceTimersByTimeAsync(0);
    });
  }
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("shows title and description and closes after 5000 ms", async () => {
    await showNow({ title: "Receipt printed", description: "Sent to Counter" });
    expect(screen.getByText("Receipt printed")).toBeTruthy();
    expect(screen.getByText("Sent to Counter")).toBeTruthy();
    await act(async () => void (await vi.advanceTimersByTimeAsync(4900)));
    expect(screen.queryByText("Receipt printed")).not.toBeNull();
    await act(async () => void (await vi.advanceTimersByTimeAsync(2000)));
    await act(async () => void (await vi.advanceTimersByTimeAsync(1000)));
    expect(screen.queryByText("Receipt printed")).toBeNull();
  });

  it("shows a destructive notice as an error", async () => {
    await showNow({ title: "Could not save", description: "denied", variant: "destructive" });
    const notice = screen.getByText("Could not save").closest("[data-sonner-toast]");
    expect(notice?.getAttribute("data-type")).toBe("error");
  });

  // A till shows a notice with many sales (a receipt printer that is not reached, for one):
  // one that has closed must leave nothing behind on the page, or memory grows all day.
  it("leaves no listener and no kept notice behind once notices have closed", async () => {
    const added = vi.spyOn(document, "addEventListener");
    const removed = vi.spyOn(document, "removeEventListener");
    const open = () =>
      added.mock.calls.filter(([type]) => type === "visibilitychange").length -
      removed.mock.calls.filter(([type]) => type === "visibilitychange").length;
    const before = open();
    for (let i = 0; i < 120; i++) {
      await showNow({ title: `Receipt printer not reached ${i}`, variant: "destructive" });
      // Shown and closed, as between two customers.
      await act(async () => void (await vi.advanceTimersByTimeAsync(6000)));
    }
    expect(screen.queryByText(/Receipt printer not reached/)).toBeNull();
    expect(open()).toBe(before);
    expect(sonnerToast.getHistory().length).toBeLessThanOrEqual(100);
  });
});
