// The live cart a register shows its customers, as it travels on the business's
// customer-display topic. Every register numbers its feeds: an epoch taken when the
// register started publishing and a sequence number within it, so a display can drop a
// feed that arrives after a newer one.
import type { DisplayTopicLease } from "./display-topic";

export type CustomerDisplayStatus = "idle" | "active" | "paying" | "done";

export interface CustomerDisplayLine {
  name: string;
  quantity: number;
  unitPrice: number;
  total: number;
}

export interface CustomerDisplayFeed {
  /** Name of the register that published the feed. */
  register: string;
  status: CustomerDisplayStatus;
  items: CustomerDisplayLine[];
  subtotal: number;
  discount: number;
  tax: number;
  total: number;
  customer: { name: string; points: number | null } | null;
  /** While paying: what is still to be paid. */
  amountDue: number | null;
  /** When done: the change handed back. */
  change: number | null;
  epoch: number;
  seq: number;
}

export type CustomerDisplayState = Omit<CustomerDisplayFeed, "register" | "epoch" | "seq">;

const STATUSES: readonly CustomerDisplayStatus[] = ["idle", "active", "paying", "done"];

function finite(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function readLine(value: unknown): CustomerDisplayLine | null {
  if (typeof value !== "object" || value === null) return null;
  const line = value as Record<string, unknown>;
  const quantity = finite(line.quantity);
  const unitPrice = finite(line.unitPrice);
  const total = finite(line.total);
  if (text(line.name) === "" || quantity === null || unitPrice === null || total === null) return null;
  return { name: text(line.name), quantity, unitPrice, total };
}

/** A feed from the topic, checked field by field; null when it is not one. */
export function readCustomerDisplayFeed(payload: unknown): CustomerDisplayFeed | null {
  if (typeof payload !== "object" || payload === null) return null;
  const feed = payload as Record<string, unknown>;
  const status = STATUSES.find((candidate) => candidate === feed.status);
  const epoch = finite(feed.epoch);
  const seq = finite(feed.seq);
  if (!status || epoch === null || seq === null || typeof feed.register !== "string") return null;
  const customer = typeof feed.customer === "object" && feed.customer !== null ? (feed.customer as Record<string, unknown>) : null;
  return {
    register: feed.register,
    status,
    items: Array.isArray(feed.items) ? feed.items.map(readLine).filter((line): line is CustomerDisplayLine => line !== null) : [],
    subtotal: finite(feed.subtotal) ?? 0,
    discount: finite(feed.discount) ?? 0,
    tax: finite(feed.tax) ?? 0,
    total: finite(feed.total) ?? 0,
    customer: customer && text(customer.name) !== "" ? { name: text(customer.name), points: finite(customer.points) } : null,
    amountDue: finite(feed.amountDue),
    change: finite(feed.change),
    epoch,
    seq,
  };
}

/** True when *candidate* comes after *current* from the same register (or there is none yet). */
export function isNewerFeed(candidate: Pick<CustomerDisplayFeed, "epoch" | "seq">, current: Pick<CustomerDisplayFeed, "epoch" | "seq"> | undefined): boolean {
  if (!current) return true;
  if (candidate.epoch !== current.epoch) return candidate.epoch > current.epoch;
  return candidate.seq > current.seq;
}

export interface CustomerDisplayPublisher {
  /** Sends the register's current state; false when it could not be sent. */
  publish(state: CustomerDisplayState): Promise<boolean>;
}

/** Numbers and sends one register's feeds on a joined customer-display topic. */
export function createCustomerDisplayPublisher(
  lease: Pick<DisplayTopicLease, "publish">,
  register: string,
  now: () => number = () => Date.now(),
): CustomerDisplayPublisher {
  const epoch = now();
  let seq = 0;
  return {
    publish(state) {
      seq += 1;
      const feed: CustomerDisplayFeed = { ...state, register, epoch, seq };
      return lease.publish(feed);
    },
  };
}
