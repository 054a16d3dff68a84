// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createDisplayTopicHub } from "@/shared/display/display-topic";
import { FakeRealtime } from "@/shared/testing/fake-realtime";
import type { CustomerDisplayFeed } from "@/shared/display/customer-display-feed";
import { CustomerDisplayPage } from "./customer-display-page";

vi.mock("@/shared/display/page-display-topic", () => ({ pageDisplayTopicHub: null }));
vi.mock("@/shared/session/use-auth", () => ({
  useAuth: () => ({ business: { id: "b-1", name: "Corner Shop", currency: "USD" } }),
}));

const TOPIC = "pos-display:b-1";

function feed(overrides: Partial<CustomerDisplayFeed>): CustomerDisplayFeed {
  return {
    register: "Register 1",
    status: "active",
    items: [{ name: "Oat milk", quantity: 2, unitPrice: 1.25, total: 2.5 }],
    subtotal: 2.5,
    discount: 0,
    tax: 0,
    total: 2.5,
    customer: null,
    amountDue: null,
    change: null,
    epoch: 100,
    seq: 1,
    ...overrides,
  };
}

function openDisplay(entry: string, history: string[] = ["/pos"]) {
  const realtime = new FakeRealtime();
  const hub = createDisplayTopicHub(() => realtime);
  render(
    <MemoryRouter initialEntries={[...history, entry]} initialIndex={history.length}>
      <Routes>
        <Route path="/pos" element={<p>Register screen</p>} />
        <Route path="/customer-display" element={<CustomerDisplayPage hub={hub} />} />
      </Routes>
    </MemoryRouter>,
  );
  return { realtime };
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("CustomerDisplayPage", () => {
  it("announces itself as a display and shows the newest feed of any register", () => {
    const { realtime } = openDisplay("/customer-display");
    const channel = realtime.latest(TOPIC);
    act(() => channel.status("SUBSCRIBED"));
    expect(channel.tracked).toEqual([{ role: "display", register: null }]);
    expect(screen.getByRole("heading", { name: "Welcome to Corner Shop" })).toBeTruthy();

    act(() => channel.broadcast("feed", feed({ seq: 2 })));
    expect(screen.getByRole("cell", { name: "Oat milk" })).toBeTruthy();
    // Arrives late: an older state of the same register must not replace the newer one.
    act(() => channel.broadcast("feed", feed({ seq: 1, items: [{ name: "Stale bun", quantity: 1, unitPrice: 1, total: 1 }] })));
    expect(screen.queryByRole("cell", { name: "Stale bun" })).toBeNull();

    act(() => channel.broadcast("feed", feed({ register: "Register 2", epoch: 5, seq: 1, status: "paying", total: 9, amountDue: 4 })));
    expect(screen.getByText("Amount due: $4.00")).toBeTruthy();
    act(() => channel.broadcast("feed", feed({ seq: 3, status: "done", total: 2.5, change: 7.5 })));
    expect(screen.getByRole("heading", { name: "Thank you!" })).toBeTruthy();
    expect(screen.getByText("Your change: $7.50")).toBeTruthy();
  });

  it("follows only the named register", () => {
    const { realtime } = openDisplay("/customer-display?register=Register%202");
    const channel = realtime.latest(TOPIC);
    act(() => channel.status("SUBSCRIBED"));
    expect(channel.tracked).toEqual([{ role: "display", register: "Register 2" }]);
    act(() => channel.broadcast("feed", feed({ register: "Register 1" })));
    expect(screen.queryByRole("cell", { name: "Oat milk" })).toBeNull();
    act(() => channel.broadcast("feed", feed({ register: "Register 2", items: [{ name: "Rye loaf", quantity: 1, unitPrice: 4, total: 4 }] })));
    expect(screen.getByRole("cell", { name: "Rye loaf" })).toBeTruthy();
  });

  it("shows a preview without joining the topic", () => {
    const { realtime } = openDisplay("/customer-display?preview=1");
    expect(realtime.channels).toHaveLength(0);
    expect(screen.getByText("Preview")).toBeTruthy();
    expect(screen.getByRole("cell", { name: "Flat white" })).toBeTruthy();
  });

  it.each<[string, string, string[], boolean]>([
    ["a window opened for the display", "/customer-display", [], true],
    ["a preview with history", "/customer-display?preview=1", ["/pos"], true],
    ["a tab with history", "/customer-display", ["/pos"], false],
  ])("Escape in %s closes it only when it should, then goes back", (_name, entry, history, closes) => {
    const close = vi.spyOn(window, "close").mockImplementation(() => undefined);
    vi.spyOn(window.history, "length", "get").mockReturnValue(history.length + 1);
    openDisplay(entry, history);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(close).toHaveBeenCalledTimes(closes ? 1 : 0);
    if (history.length > 0) expect(screen.getByText("Register screen")).toBeTruthy();
  });

  it("closes through its close control like Escape", () => {
    const close = vi.spyOn(window, "close").mockImplementation(() => undefined);
    vi.spyOn(window.history, "length", "get").mockReturnValue(1);
    openDisplay("/customer-display", []);
    fireEvent.click(screen.getByRole("button", { name: "Close customer display" }));
    expect(close).toHaveBeenCalledTimes(1);
  });
});
