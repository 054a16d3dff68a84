import { describe, expect, it, vi } from "vitest";
import { createCustomerDisplayPublisher, isNewerFeed, readCustomerDisplayFeed, type CustomerDisplayState } from "./customer-display-feed";

const STATE: CustomerDisplayState = {
  status: "paying",
  items: [{ name: "Tea", quantity: 2, unitPrice: 1.5, total: 3 }],
  subtotal: 3,
  discount: 0,
  tax: 0.24,
  total: 3.24,
  customer: { name: "Ana", points: 40 },
  amountDue: 1.24,
  change: null,
};

describe("readCustomerDisplayFeed", () => {
  it("keeps a well-formed feed as it is", () => {
    const feed = { ...STATE, register: "Register 1", epoch: 5, seq: 2 };
    expect(readCustomerDisplayFeed(JSON.parse(JSON.stringify(feed)))).toEqual(feed);
  });

  it.each<[string, unknown]>([
    ["no object", "hello"],
    ["an unknown status", { register: "R", status: "refunding", epoch: 1, seq: 1 }],
    ["no sequence number", { register: "R", status: "idle", epoch: 1 }],
    ["no register", { status: "idle", epoch: 1, seq: 1 }],
    ["a text epoch", { register: "R", status: "idle", epoch: "1", seq: 1 }],
  ])("rejects %s", (_name, payload) => {
    expect(readCustomerDisplayFeed(payload)).toBeNull();
  });

  it("drops malformed lines and fields rather than showing them", () => {
    const feed = readCustomerDisplayFeed({
      register: "R",
      status: "active",
      epoch: 1,
      seq: 1,
      items: [{ name: "Tea", quantity: 1, unitPrice: 2, total: 2 }, { name: "", quantity: 1, unitPrice: 1, total: 1 }, { name: "X", quantity: "1", unitPrice: 1, total: 1 }, null],
      total: "9.99",
      customer: { name: 7 },
      change: Number.NaN,
    });
    expect(feed).toMatchObject({ items: [{ name: "Tea", quantity: 1, unitPrice: 2, total: 2 }], total: 0, customer: null, change: null });
  });
});

describe("isNewerFeed", () => {
  it.each<[string, { epoch: number; seq: number }, { epoch: number; seq: number } | undefined, boolean]>([
    ["the first feed", { epoch: 1, seq: 1 }, undefined, true],
    ["the next in the same epoch", { epoch: 1, seq: 3 }, { epoch: 1, seq: 2 }, true],
    ["a late one of the same epoch", { epoch: 1, seq: 2 }, { epoch: 1, seq: 3 }, false],
    ["a repeat", { epoch: 1, seq: 3 }, { epoch: 1, seq: 3 }, false],
    ["a restarted register", { epoch: 2, seq: 1 }, { epoch: 1, seq: 90 }, true],
    ["a late one from before the restart", { epoch: 1, seq: 91 }, { epoch: 2, seq: 1 }, false],
  ])("%s", (_name, candidate, current, expected) => {
    expect(isNewerFeed(candidate, current)).toBe(expected);
  });
});

describe("createCustomerDisplayPublisher", () => {
  it("numbers the register's feeds within one epoch", async () => {
    const publish = vi.fn(async () => true);
    const publisher = createCustomerDisplayPublisher({ publish }, "Register 2", () => 1234);
    await publisher.publish(STATE);
    await publisher.publish({ ...STATE, status: "done", change: 0.76 });
    expect(publish.mock.calls).toEqual([
      [{ ...STATE, register: "Register 2", epoch: 1234, seq: 1 }],
      [{ ...STATE, status: "done", change: 0.76, register: "Register 2", epoch: 1234, seq: 2 }],
    ]);
  });
});
