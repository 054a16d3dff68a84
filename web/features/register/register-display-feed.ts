// What the register shows its customer: the cart as the cashier types it, the amount due
// while the sale is being paid, and the sale's end with the change. Sent as the register's
// `CustomerDisplayFeed` on the business's customer-display topic.
import { useEffect, useRef } from "react";
import { countDisplays, type DisplayTopicHub } from "@/shared/display/display-topic";
import { createCustomerDisplayPublisher, type CustomerDisplayPublisher, type CustomerDisplayState } from "@/shared/display/customer-display-feed";
import { pageDisplayTopicHub } from "@/shared/display/page-display-topic";
import type { CurrencyInfo } from "@/shared/currency/format-amount";
import { parseAmount } from "@/shared/currency/parse-amount";
import { readQuantityField, readTaxRateField } from "@/shared/currency/parse-quantity";
import { saleTotals, toSaleLine, type SaleLine } from "./sale-math";

/** A line as it stands in the register's form, before it is checked. */
export interface DraftLine {
  name: string;
  quantity: string;
  price: string;
  taxRate: string;
}

/** The lines a customer may already see: named, with a quantity and a price that make sense. */
export function displayableLines(drafts: readonly DraftLine[], currency: CurrencyInfo): SaleLine[] {
  const lines: SaleLine[] = [];
  for (const draft of drafts) {
    const quantity = readQuantityField("Quantity", draft.quantity);
    const price = parseAmount(draft.price, currency);
    // A rate not (yet) readable shows the line without tax until it is corrected.
    const taxRate = readTaxRateField("Tax rate", draft.taxRate);
    if (draft.name.trim() === "" || "error" in quantity || !price.ok) continue;
    lines.push(toSaleLine({ name: draft.name, quantity: quantity.quantity, price: price.amount, taxRate: "error" in taxRate ? 0 : taxRate.taxRate }));
  }
  return lines;
}

export type RegisterPhase = { kind: "cart" } | { kind: "paying" } | { kind: "done"; total: number; change: number };

export function customerDisplayState(lines: readonly SaleLine[], phase: RegisterPhase): CustomerDisplayState {
  const totals = saleTotals(lines);
  const base: CustomerDisplayState = {
    status: "active",
    items: lines.map((line) => ({ name: line.name, quantity: line.quantity, unitPrice: line.unit_price, total: line.total_amount })),
    subtotal: totals.subtotal,
    discount: totals.discount_amount,
    tax: totals.tax_amount,
    total: totals.total_amount,
    customer: null,
    amountDue: null,
    change: null,
  };
  if (phase.kind === "done") return { ...base, status: "done", total: phase.total, change: phase.change };
  if (lines.length === 0) return { ...base, status: "idle" };
  if (phase.kind === "paying") return { ...base, status: "paying", amountDue: totals.total_amount };
  return base;
}

/**
 * Publishes the register's state whenever it changes, again when the topic is joined, and
 * again when another display appears, so a display opened mid-sale shows the cart at once.
 */
export function useRegisterDisplayFeed(
  businessId: string | null,
  registerName: string,
  state: CustomerDisplayState,
  hub: DisplayTopicHub = pageDisplayTopicHub,
): void {
  const latest = useRef(state);
  const sender = useRef<((force: boolean) => void) | null>(null);
  latest.current = state;

  useEffect(() => {
    if (!businessId) return;
    let sent = "";
    let displays = 0;
    let publisher: CustomerDisplayPublisher | null = null;
    const send = (force: boolean) => {
      if (!publisher) return;
      const text = JSON.stringify(latest.current);
      if (!force && text === sent) return;
      sent = text;
      void publisher.publish(latest.current).then((delivered) => {
        // Not joined yet or refused: the join (or the next change) sends it again.
        if (!delivered && sent === text) sent = "";
      });
    };
    const lease = hub.join(businessId, {
      onStatus: (subscribed) => {
        if (subscribed) send(true);
      },
      onPresence: (peers) => {
        const now = countDisplays(peers);
        if (now > displays) send(true);
        displays = now;
      },
    });
    publisher = createCustomerDisplayPublisher(lease, registerName);
    sender.current = send;
    send(true);
    return () => {
      sender.current = null;
      lease.leave();
    };
  }, [hub, businessId, registerName]);

  const text = JSON.stringify(state);
  useEffect(() => {
    sender.current?.(false);
  }, [text]);
}
