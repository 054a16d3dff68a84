// Money and line arithmetic of the register. Amounts are rounded to cents with halves
// toward positive infinity, after removing the binary noise of the multiplication.

export function roundMoney(value: number): number {
  if (!Number.isFinite(value)) return 0;
  return Math.round(Number((value * 100).toPrecision(15))) / 100;
}

/** One line as the cashier enters it. */
export interface CartLineInput {
  name: string;
  quantity: number;
  price: number;
  /** Percent, added on top of the line total. */
  taxRate: number;
  discount?: number;
  sku?: string | null;
}

/** A line of the saved sale, as the backend and the receipt read it. */
export interface SaleLine {
  name: string;
  sku: string | null;
  quantity: number;
  unit_price: number;
  discount: number;
  tax_rate: number;
  total_amount: number;
}

export interface SaleTotals {
  subtotal: number;
  discount_amount: number;
  tax_amount: number;
  total_amount: number;
}

/** max(0, quantity × price − discount), in cents. */
export function lineTotal(quantity: number, price: number, discount = 0): number {
  return roundMoney(Math.max(0, quantity * price - discount));
}

export function toSaleLine(input: CartLineInput): SaleLine {
  const discount = roundMoney(input.discount ?? 0);
  return {
    name: input.name.trim(),
    sku: input.sku ?? null,
    quantity: input.quantity,
    unit_price: roundMoney(input.price),
    discount,
    tax_rate: input.taxRate,
    total_amount: lineTotal(input.quantity, input.price, discount),
  };
}

/** Totals of a sale: tax is added on top of the discounted line totals. */
export function saleTotals(lines: readonly SaleLine[]): SaleTotals {
  let subtotal = 0;
  let discount = 0;
  let net = 0;
  let tax = 0;
  for (const line of lines) {
    subtotal += line.unit_price * line.quantity;
    discount += line.discount;
    net += line.total_amount;
    tax += (line.total_amount * line.tax_rate) / 100;
  }
  const taxAmount = roundMoney(tax);
  return {
    subtotal: roundMoney(subtotal),
    discount_amount: roundMoney(discount),
    tax_amount: taxAmount,
    total_amount: roundMoney(net + taxAmount),
  };
}

export type TenderMethod = "cash" | "card" | "split";

export interface TenderInput {
  method: TenderMethod;
  /** Cash handed over (cash sale), for the change. */
  cashReceived?: number;
  /** The cash part of a split; the card takes the rest. */
  splitCash?: number;
}

export interface TenderPayment {
  payment_mode: "cash" | "card";
  amount: number;
}

export type TenderPlan =
  | { ok: true; payments: TenderPayment[]; change: number }
  | { ok: false; error: string };

/** The tenders of a sale, or why the cashier's entry cannot settle it. */
export function planTender(total: number, tender: TenderInput): TenderPlan {
  if (tender.method === "card") return { ok: true, payments: [{ payment_mode: "card", amount: total }], change: 0 };
  if (tender.method === "cash") {
    const received = tender.cashReceived ?? total;
    if (!Number.isFinite(received) || roundMoney(received) < total) {
      return { ok: false, error: "Cash received is less than the total." };
    }
    return { ok: true, payments: [{ payment_mode: "cash", amount: total }], change: roundMoney(received - total) };
  }
  const cash = roundMoney(tender.splitCash ?? NaN);
  if (!Number.isFinite(cash) || cash <= 0 || cash >= total) {
    return { ok: false, error: "Enter a cash part greater than zero and less than the total." };
  }
  return {
    ok: true,
    payments: [
      { payment_mode: "cash", amount: cash },
      { payment_mode: "card", amount: roundMoney(total - cash) },
    ],
    change: 0,
  };
}
