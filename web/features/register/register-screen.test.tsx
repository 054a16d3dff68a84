// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AuthProvider } from "@/shared/session/auth-context";
import { useAuth } from "@/shared/session/use-auth";
import { createFakeAuthClient } from "@/shared/testing/fake-auth-client";
import type { KeyValueStorage } from "@/shared/data/backend-client";
import { fakeShiftBackend, type FakeShiftBackendOptions } from "./testing/fake-shift-backend";
import { SHIFT_NO_ANSWER, SHIFT_REQUEST_LIMIT_MS, SHIFT_UNREACHABLE } from "./register-shift";
import { RegisterScreen } from "./register-screen";
import { QUIET_TILL } from "./testing/quiet-till";

const display = vi.hoisted(() => ({ realtime: null as unknown }));
vi.mock("@/shared/display/page-display-topic", async () => {
  const { FakeRealtime } = await import("@/shared/testing/fake-realtime");
  const { createDisplayTopicHub } = await import("@/shared/display/display-topic");
  const realtime = new FakeRealtime();
  display.realtime = realtime;
  return { pageDisplayTopicHub: createDisplayTopicHub(() => realtime) };
});

type Realtime = import("@/shared/testing/fake-realtime").FakeRealtime;
const realtime = () => display.realtime as Realtime;

function WhenSignedIn({ children }: { children: ReactNode }) {
  return useAuth().business ? <>{children}</> : null;
}

const REGISTERS = [
  { id: "t-1", name: "Register 1", store_id: "st-1", is_active: true, business_id: "b1" },
  { id: "t-2", name: "Register 2", store_id: "st-1", is_active: true, business_id: "b1" },
];

function openTill(
  initial: Record<string, string> = {},
  openShifts: Array<Record<string, unknown>> = [],
  backendOptions: Pick<FakeShiftBackendOptions, "hanging" | "failing" | "rpc"> = {},
) {
  const data = new Map(Object.entries(initial));
  const storage: KeyValueStorage = { getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v), removeItem: (k) => void data.delete(k) };
  const rpc = vi.fn(async (_name: string, args: Record<string, unknown>) => ({
    data: { id: openShifts.find((shift) => shift.terminal_id === args.p_terminal_id)?.id ?? "shift-9", terminal_id: args.p_terminal_id, register_name: REGISTERS.find((r) => r.id === args.p_terminal_id)?.name, store_id: "st-1" },
    error: null,
  }));
  const { backend } = fakeShiftBackend({ tables: { pos_terminals: REGISTERS, pos_sessions: openShifts }, rpc, ...backendOptions });
  const changed = vi.fn();
  const { client } = createFakeAuthClient(
    {
      email: "o@shop.test",
      password: "x",
      profile: { id: "u1", business_id: "b1", full_name: "Ada", role: "owner" },
      business: { id: "b1", name: "Corner Shop", currency: "USD" },
    },
    { signedIn: true },
  );
  render(
    <AuthProvider client={client}>
      <WhenSignedIn>
        <RegisterScreen renderComplete={() => <p>Done</p>} backend={backend} storage={storage} onRegisterChanged={changed} tillStatus={QUIET_TILL} />
      </WhenSignedIn>
    </AuthProvider>,
  );
  return { data, rpc, changed };
}

afterEach(cleanup);

describe("the register's opening screen", () => {
  it("offers this device's register first, opens a shift on it and sells on that register", async () => {
    const { data, rpc, changed } = openTill({ "korvane_pos_terminal::b1": "t-2" });
    const choices = await screen.findAllByRole("radio");
    expect(choices.map((choice) => choice.parentElement?.textContent)).toEqual(["Register 2", "Register 1"]);
    expect((choices[0] as HTMLInputElement).checked).toBe(true);

    fireEvent.click(screen.getByLabelText("Register 1"));
    fireEvent.change(screen.getByLabelText("Opening cash"), { target: { value: "$40" } });
    await act(async () => screen.getByRole("button", { name: "Open shift" }).click());

    expect(rpc).toHaveBeenCalledWith("open_pos_session", { p_business_id: "b1", p_terminal_id: "t-1", p_opening_cash: 40 });
    expect(data.get("korvane_pos_terminal::b1")).toBe("t-1");
    expect(changed).toHaveBeenCalledWith("b1");
    expect(await screen.findByRole("heading", { name: "Register" })).toBeTruthy();
    expect(screen.getByText("Register 1")).toBeTruthy();
  });

  it.each([
    ["-5", "Opening cash: enter an amount such as 20.00."],
    ["1e9", "Opening cash: enter an amount such as 20.00."],
    ["20,00", "Opening cash: enter an amount such as 20.00."],
    ["1000000000000", "Opening cash: enter an amount of at most $999,999,999,999.99."],
  ])("refuses opening cash %j without asking the backend", async (typed, message) => {
    const { rpc } = openTill();
    await screen.findAllByRole("radio");
    fireEvent.change(screen.getByLabelText("Opening cash"), { target: { value: typed } });
    await act(async () => screen.getByRole("button", { name: "Open shift" }).click());
    expect(screen.getByRole("alert").textContent).toBe(message);
    expect(rpc).not.toHaveBeenCalled();
  });

  it("goes on with the shift kept on the device, back to the list on request, and back to that shift as it was", async () => {
    const kept = JSON.stringify({ id: "shift-1", terminalId: "t-2", registerName: "Register 2", storeId: "st-1" });
    const { data, rpc } = openTill({ "korvane_pos_terminal::b1": "t-2", "korvane_pos_shift::b1": kept }, [
      { id: "shift-1", terminal_id: "t-2", opened_at: new Date().toISOString(), business_id: "b1", status: "open" },
    ]);
    expect(await screen.findByRole("heading", { name: "Register" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Change register" }));
    expect(await screen.findByRole("heading", { name: "Open the register" })).toBeTruthy();
    // Until another register is chosen, this device stays the one it was.
    expect(data.get("korvane_pos_shift::b1")).toBe(kept);
    await screen.findAllByRole("radio");
    await act(async () => screen.getByRole("button", { name: "Continue shift" }).click());
    expect(await screen.findByRole("heading", { name: "Register" })).toBeTruthy();
    expect(screen.getByText("Register 2")).toBeTruthy();
    expect(rpc).not.toHaveBeenCalled();
  });

  describe("the cursor", () => {
    const SHIFT_ON_1 = { "korvane_pos_terminal::b1": "t-1", "korvane_pos_shift::b1": JSON.stringify({ id: "shift-1", terminalId: "t-1", registerName: "Register 1", storeId: "st-1" }) };
    const OPEN_ON_1 = [{ id: "shift-1", terminal_id: "t-1", opened_at: new Date().toISOString(), business_id: "b1", status: "open" }];

    // A control of the bar, outside the register, as the "Register" link that led here.
    const links: HTMLElement[] = [];
    function barLink(name: string): HTMLButtonElement {
      const link = document.createElement("button");
      link.textContent = name;
      document.body.append(link);
      links.push(link);
      return link;
    }
    afterEach(() => {
      for (const link of links.splice(0)) link.remove();
      vi.useRealTimers();
    });

    it.each<[string, () => Promise<void>, () => HTMLElement]>([
      ["after sign-in: the opening cash of this device's register", async () => {
        openTill({ "korvane_pos_terminal::b1": "t-2" });
      }, () => screen.getByLabelText("Opening cash")],
      ["after Change register: the register whose shift goes on", async () => {
        openTill(SHIFT_ON_1, OPEN_ON_1);
        fireEvent.click(await screen.findByRole("button", { name: "Change register" }));
      }, () => screen.getByLabelText("Register 1")],
      ["after the bar's Register, which keeps the focus it had", async () => {
        barLink("Register").focus();
        openTill({ "korvane_pos_terminal::b1": "t-2" });
      }, () => screen.getByLabelText("Opening cash")],
    ])("is on the register choice as the list arrives, %s", async (_name, arrive, field) => {
      await arrive();
      await screen.findAllByRole("radio");
      expect(document.activeElement).toBe(field());
    });

    it("is left where the cashier put it while the list was on its way", async () => {
      vi.useFakeTimers();
      barLink("Register").focus();
      openTill({}, [], { hanging: ["pos_terminals"] });
      await act(() => vi.advanceTimersByTimeAsync(0));
      const settings = barLink("Settings");
      settings.focus();
      await act(() => vi.advanceTimersByTimeAsync(SHIFT_REQUEST_LIMIT_MS));
      expect(screen.getByRole("button", { name: "Try again" })).toBeTruthy();
      expect(document.activeElement).toBe(settings);
    });
  });

  describe("while the backend cannot be reached", () => {
    const KEPT = { "korvane_pos_shift::b1": JSON.stringify({ id: "shift-1", terminalId: "t-2", registerName: "Register 2", storeId: "st-1" }) };
    afterEach(() => vi.useRealTimers());

    // Lets the page's promises and timers run `ms` further.
    const pass = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

    it.each<[string, Pick<FakeShiftBackendOptions, "hanging" | "failing">, number, string]>([
      ["never answers", { hanging: ["pos_terminals"] }, SHIFT_REQUEST_LIMIT_MS, SHIFT_NO_ANSWER],
      ["refuses connections", { failing: { pos_sessions: { message: "TypeError: Failed to fetch", status: 0 } } }, 0, SHIFT_UNREACHABLE],
    ])("keeps the register's own shift after Change register when the backend %s, and says why the list is missing", async (_name, outage, after, words) => {
      vi.useFakeTimers();
      const { data, rpc } = openTill(KEPT, [], outage);
      await pass();
      act(() => screen.getByRole("button", { name: "Change register" }).click());
      await pass();
      // The way back is there from the start, and has the cursor.
      const back = screen.getByRole("button", { name: "Continue shift" });
      expect(document.activeElement).toBe(back);
      if (after > 0) {
        await pass(after - 1);
        expect(screen.getByRole("status").textContent).toBe("Loading the registers…");
      }
      await pass(after > 0 ? 1 : 0);
      expect(screen.getByRole("alert").textContent).toBe(`Could not load the registers: ${words}Try again`);
      expect(document.body.textContent).not.toMatch(/Failed to fetch|TypeError/);
      expect(screen.getByRole("button", { name: "Try again" })).toBeTruthy();
      expect(document.activeElement).toBe(back);

      act(() => back.click());
      await pass();
      expect(screen.getByRole("heading", { name: "Register" })).toBeTruthy();
      expect(screen.getByText("Register 2")).toBeTruthy();
      expect(data.get("korvane_pos_shift::b1")).toBe(KEPT["korvane_pos_shift::b1"]);
      expect(rpc).not.toHaveBeenCalled();
    });

    it("gives up on opening a shift that is never answered, in words, and the button works again", async () => {
      vi.useFakeTimers();
      const rpc = vi.fn(() => new Promise<never>(() => undefined));
      openTill({}, [], { rpc });
      await pass();
      act(() => screen.getByRole("button", { name: "Open shift" }).click());
      await pass(SHIFT_REQUEST_LIMIT_MS - 1);
      expect(screen.getByRole("button", { name: "Opening…" })).toBeTruthy();
      await pass(1);
      expect(screen.getAllByRole("alert").map((alert) => alert.textContent)).toContain(`The shift could not be opened: ${SHIFT_NO_ANSWER}`);
      act(() => screen.getByRole("button", { name: "Open shift" }).click());
      await pass();
      expect(rpc).toHaveBeenCalledTimes(2);
    });
  });

  it("joins the shift still open on the chosen register without asking for an opening cash it would not use", async () => {
    const today = new Date();
    const openedAt = new Date(today.getFullYear(), today.getMonth(), today.getDate(), 14, 5).toISOString();
    const { rpc } = openTill({ "korvane_pos_terminal::b1": "t-1" }, [
      { id: "shift-1", terminal_id: "t-1", opened_at: openedAt, business_id: "b1", status: "open" },
    ]);
    await screen.findAllByRole("radio");
    expect((screen.getByLabelText("Register 1") as HTMLInputElement).checked).toBe(true);
    expect(screen.getByRole("status").textContent).toBe("Shift open since 14:05");
    expect(screen.queryByLabelText("Opening cash")).toBeNull();

    // Another register without a shift asks for the cash a new shift opens with.
    fireEvent.click(screen.getByLabelText("Register 2"));
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByLabelText("Opening cash")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Open shift" })).toBeTruthy();

    fireEvent.click(screen.getByLabelText("Register 1"));
    await act(async () => screen.getByRole("button", { name: "Continue shift" }).click());
    expect(rpc).toHaveBeenCalledWith("open_pos_session", { p_business_id: "b1", p_terminal_id: "t-1", p_opening_cash: 0 });
    expect(await screen.findByRole("heading", { name: "Register" })).toBeTruthy();
  });

  it("publishes the cart as it is typed on the register's customer-display feed", async () => {
    const earlier = realtime().channels.length;
    openTill({ "korvane_pos_shift::b1": JSON.stringify({ id: "shift-1", terminalId: "t-1", registerName: "Register 1", storeId: "st-1" }) });
    await screen.findByRole("heading", { name: "Register" });
    // The page joins only once an earlier screen's channel of the topic is removed, which
    // may come after the heading: wait for the page's own channel.
    const channel = await waitFor(() => {
      const joined = realtime().channels.slice(earlier).find((created) => created.topic === "pos-display:b1");
      expect(joined).toBeDefined();
      return joined as NonNullable<typeof joined>;
    });
    act(() => channel.status("SUBSCRIBED"));
    const line = within(screen.getByRole("group", { name: "Line 1" }));
    fireEvent.change(line.getByLabelText("Item name"), { target: { value: "Rye loaf" } });
    fireEvent.change(line.getByLabelText("Price"), { target: { value: "4.20" } });
    await act(async () => undefined);
    expect(channel.sent.at(-1)).toMatchObject({
      register: "Register 1",
      status: "active",
      items: [{ name: "Rye loaf", quantity: 1, unitPrice: 4.2, total: 4.2 }],
      total: 4.2,
    });
  });
});
