// @vitest-environment jsdom
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { createDisplayTopicHub } from "@/shared/display/display-topic";
import type { CustomerDisplayState } from "@/shared/display/customer-display-feed";
import { FakeRealtime } from "@/shared/testing/fake-realtime";
import { findCurrency } from "@/shared/currency/format-amount";
import { customerDisplayState, displayableLines, useRegisterDisplayFeed, type RegisterPhase } from "./register-display-feed";
import { toSaleLine } from "./sale-math";

afterEach(cleanup);

const tea = toSaleLine({ name: "Tea", quantity: 2, price: 1.5, taxRate: 10 });

describe("customerDisplayState", () => {
  it.each<[string, RegisterPhase, readonly ReturnType<typeof toSaleLine>[], Partial<CustomerDisplayState>]>([
    ["an empty cart", { kind: "cart" }, [], { status: "idle", items: [], total: 0 }],
    ["a cart", { kind: "cart" }, [tea], { status: "active", items: [{ name: "Tea", quantity: 2, unitPrice: 1.5, total: 3 }], tax: 0.3, total: 3.3, amountDue: null }],
    ["a sale being paid", { kind: "paying" }, [tea], { status: "paying", amountDue: 3.3 }],
    ["a finished sale", { kind: "done", total: 3.3, change: 6.7 }, [tea], { status: "done", total: 3.3, change: 6.7 }],
  ])("%s", (_name, phase, lines, expected) => {
    expect(customerDisplayState(lines, phase)).toMatchObject(expected);
  });

  it("shows only the lines a customer can already read", () => {
    const lines = displayableLines([
      { name: "Tea", quantity: "2", price: "1.50", taxRate: "" },
      { name: "", quantity: "1", price: "3", taxRate: "0" },
      { name: "Scone", quantity: "0", price: "2", taxRate: "0" },
      { name: "Jam", quantity: "1", price: "", taxRate: "0" },
      { name: "Cake", quantity: "1", price: "abc", taxRate: "0" },
      { name: "Bun", quantity: "1", price: "1e3", taxRate: "0" },
      { name: "Roll", quantity: "0x10", price: "1", taxRate: "0" },
      { name: "Pie", quantity: "1e3", price: "1", taxRate: "0" },
      { name: "Water", quantity: "1", price: "0", taxRate: "0" },
      { name: "Tart", quantity: "1", price: "$2.40", taxRate: "0" },
    ], findCurrency("USD"));
    expect(lines.map((line) => [line.name, line.unit_price])).toEqual([["Tea", 1.5], ["Water", 0], ["Tart", 2.4]]);
  });
});

describe("useRegisterDisplayFeed", () => {
  function publish(state: CustomerDisplayState) {
    const realtime = new FakeRealtime();
    const hub = createDisplayTopicHub(() => realtime);
    const hook = renderHook(({ current }) => useRegisterDisplayFeed("b-1", "Register 2", current, hub), { initialProps: { current: state } });
    return { channel: realtime.latest("pos-display:b-1"), hook };
  }
  const flush = () => act(async () => undefined);

  it("sends the state once joined, each change once, and again when a display appears", async () => {
    const idle = customerDisplayState([], { kind: "cart" });
    const { channel, hook } = publish(idle);
    expect(channel.sent).toEqual([]);
    act(() => channel.status("SUBSCRIBED"));
    await flush();
    expect(channel.sent).toEqual([expect.objectContaining({ register: "Register 2", status: "idle", seq: 2 })]);

    const active = customerDisplayState([tea], { kind: "cart" });
    hook.rerender({ current: active });
    hook.rerender({ current: { ...active } });
    await flush();
    expect(channel.sent).toHaveLength(2);
    expect(channel.sent[1]).toMatchObject({ status: "active", seq: 3 });

    act(() => channel.sync({ k: [{ role: "display" }] }));
    await flush();
    expect(channel.sent).toHaveLength(3);
    expect(channel.sent[2]).toMatchObject({ status: "active", items: [{ name: "Tea" }], seq: 4 });
    hook.unmount();
  });
});
