// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TerminalHardwareServices } from "./terminal-hardware-panel";
import { FakeSettingsBackend } from "./testing/fake-settings-backend";
import { RegisterHardwareList } from "./register-hardware-list";
import { settle } from "@/shared/testing/fake-time";

// Fake timers: every answer of the fakes arrives within a step, whatever the machine's load.
beforeEach(() => void vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("RegisterHardwareList", () => {
  it("opens one register's hardware editor at a time and reloads the list after a save", async () => {
    const backend = new FakeSettingsBackend();
    backend.rows("pos_terminals").push(
      { id: "t-1", business_id: "biz-1", name: "Register 1", device_config: { print_mode: "device_server" } },
      { id: "t-2", business_id: "biz-1", name: "Register 2", device_config: null },
      { id: "t-3", business_id: "biz-2", name: "Elsewhere", device_config: {} },
    );
    const editorServices: TerminalHardwareServices = {
      backend: () => backend,
      printManager: { probe: vi.fn(async () => ({ available: false, printers: [], defaultPrinter: null })), printTestPage: vi.fn(), bridgeName: () => "qz_tray" },
      invalidateHardwareConfig: vi.fn(),
      toast: vi.fn(),
      now: () => new Date(0),
    };
    render(<RegisterHardwareList businessId="biz-1" backend={() => backend} editorServices={editorServices} />);

    await settle();

    const overridden = screen.getByRole("button", { name: "Hardware — overridden for this register: Register 1" });
    const plain = screen.getByRole("button", { name: "Hardware / devices: Register 2" });
    expect(screen.queryByText("Elsewhere")).toBeNull();

    fireEvent.click(overridden);
    expect(screen.getByRole("region", { name: "Hardware for Register 1" })).toBeTruthy();
    fireEvent.click(plain);
    expect(screen.queryByRole("region", { name: "Hardware for Register 1" })).toBeNull();
    const editor = screen.getByRole("region", { name: "Hardware for Register 2" });

    fireEvent.click(within(editor).getByRole("switch", { name: "Override hardware for this register" }));
    fireEvent.click(within(editor).getByRole("button", { name: "Save" }));
    await settle();
    screen.getByRole("button", { name: "Hardware — overridden for this register: Register 2" });
    expect(backend.requestsOf("select", "pos_terminals")).toHaveLength(2);
  });

  it("says when the registers cannot be read", async () => {
    const backend = new FakeSettingsBackend();
    backend.failures.set("pos_terminals", { message: "offline" });
    render(<RegisterHardwareList businessId="biz-1" backend={() => backend} />);
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Could not load the registers: offline");
  });
});
