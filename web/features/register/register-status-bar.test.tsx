// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { TillStatus } from "@/features/till/use-pos-connectivity";
import { RegisterStatusBar } from "./register-status-bar";

afterEach(cleanup);

function tillStatus(overrides: Partial<TillStatus> = {}): TillStatus {
  return {
    tone: "warn",
    label: "1 device issue",
    issues: 1,
    items: [
      { key: "internet", name: "Internet", tone: "ok", status: "Online", detail: "Sales sync as they happen." },
      { key: "cloud", name: "Korvane servers", tone: "warn", status: "Unreachable", detail: "Using the last known device settings. Sales still save on this device." },
    ],
    refresh: vi.fn(async () => undefined),
    refreshIfStale: vi.fn(async () => undefined),
    checking: false,
    checkedAt: Date.now() - 125_000,
    isOnline: true,
    ...overrides,
  };
}

describe("the register's status bar", () => {
  it("shows the summary with a dot in its tone, and on demand the rows and when they were checked", () => {
    const status = tillStatus();
    render(<RegisterStatusBar status={status} />);
    const summary = screen.getByRole("button", { name: "Till status: 1 device issue" });
    expect(summary.querySelector("[data-tone]")?.getAttribute("data-tone")).toBe("warn");
    expect(screen.queryByRole("region", { name: "Till status" })).toBeNull();
    expect(status.refreshIfStale).not.toHaveBeenCalled();

    fireEvent.click(summary);
    expect(status.refreshIfStale).toHaveBeenCalledTimes(1);
    const list = within(screen.getByRole("region", { name: "Till status" }));
    expect(list.getAllByRole("listitem").map((row) => row.textContent)).toEqual([
      "Internet OnlineSales sync as they happen.",
      "Korvane servers UnreachableUsing the last known device settings. Sales still save on this device.",
    ]);
    expect(list.getByText("Checked 2 min ago")).toBeTruthy();
    fireEvent.click(list.getByRole("button", { name: "Check again" }));
    expect(status.refresh).toHaveBeenCalledWith({ force: true });

    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("region", { name: "Till status" })).toBeNull();
  });

  it("says a check is under way instead of its time, and holds the button until it ends", () => {
    render(<RegisterStatusBar status={tillStatus({ checking: true })} />);
    fireEvent.click(screen.getByRole("button", { name: "Till status: 1 device issue" }));
    const list = within(screen.getByRole("region", { name: "Till status" }));
    expect(list.getByText("Checking\u2026")).toBeTruthy();
    expect((list.getByRole("button", { name: "Check again" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("moves \u201cChecked \u2026 ago\u201d on by itself while the list is open", () => {
    vi.useFakeTimers({ now: new Date("2026-03-05T10:00:00Z") });
    try {
      render(<RegisterStatusBar status={tillStatus({ checkedAt: Date.now() - 125_000 })} />);
      fireEvent.click(screen.getByRole("button", { name: "Till status: 1 device issue" }));
      const list = within(screen.getByRole("region", { name: "Till status" }));
      expect(list.getByText("Checked 2 min ago")).toBeTruthy();
      act(() => vi.advanceTimersByTime(60_000));
      expect(list.getByText("Checked 3 min ago")).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });
});
