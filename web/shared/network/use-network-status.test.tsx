// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { createNetworkStatus } from "./network-status";
import { useNetworkStatus } from "./use-network-status";

function Indicator({ status }: { status: ReturnType<typeof createNetworkStatus> }) {
  return <p>{useNetworkStatus(status) ? "Online" : "Offline"}</p>;
}

describe("useNetworkStatus", () => {
  afterEach(cleanup);

  it("starts from the browser flag and follows the window's events", () => {
    const events = new EventTarget();
    const status = createNetworkStatus(false, events);
    render(<Indicator status={status} />);
    expect(screen.getByText("Offline")).toBeTruthy();
    act(() => void events.dispatchEvent(new Event("online")));
    expect(screen.getByText("Online")).toBeTruthy();
    act(() => void events.dispatchEvent(new Event("offline")));
    expect(screen.getByText("Offline")).toBeTruthy();
  });

  it("follows a state set by other code", () => {
    const status = createNetworkStatus(true);
    render(<Indicator status={status} />);
    act(() => status.set("offline"));
    expect(screen.getByText("Offline")).toBeTruthy();
  });
});
