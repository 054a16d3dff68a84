// The receipt of a completed sale as the print manager takes it.
import type { ReceiptData, ReceiptPayment } from "@/features/escpos/receipt-layout";
import { roundMoney } from "./sale-math";
import type { SaleRecord } from "./sale-record";

export interface ReceiptBusinessSource {
  name?: string | null;
  address?: string | null;
  phone?: string | null;
  email?: string | null;
}

export interface ReceiptContext {
  /** The tender the cashier chose (cash, card, split), when known. */
  method?: string | null;
  business?: ReceiptBusinessSource | null;
  staffName?: string | null;
  now: Date;
}

function amount(value: unknown): number {
  const number = typeof value === "number" ? value : Number(value);
  return Number.isFinite(number) ? number : 0;
}

function hasValue(value: unknown): boolean {
  return value !== null && value !== undefined && value !== "";
}

export function buildReceiptData(record: SaleRecord, context: ReceiptContext): ReceiptData {
  const items = record.items ?? [];
  const computedSubtotal = items.reduce((sum, line) => sum + amount(line.unit_price) * (amount(line.quantity) || 1), 0);
  const computedDiscount = items.reduce((sum, line) => sum + amount(line.discount), 0);
  const computedTax = items.reduce((sum, line) => sum + (amount(line.total_amount) * amount(line.tax_rate)) / 100, 0);

  let payments: ReceiptPayment[] = [];
  if (Array.isArray(record.payments) && record.payments.length > 0) {
    payments = record.payments.map((p) => ({ payment_mode: p.payment_mode, amount: p.amount }));
  } else if (context.method) {
    payments = [{ payment_mode: context.method, amount: record.total_amount }];
  }

  const business = context.business ?? {};
  return {
    ...record,
    customer: record.customer ? { ...record.customer } : null,
    items: items.map((line) => ({ ...line, unit_price: line.unit_price, total_amount: line.total_amount })),
    created_at: hasValue(record.created_at) ? record.created_at : context.now.toISOString(),
    status: hasValue(record.status) ? record.status : "Paid",
    subtotal: hasValue(record["subtotal"]) ? amount(record["subtotal"]) : roundMoney(computedSubtotal),
    discount_amount: hasValue(record["discount_amount"]) ? amount(record["discount_amount"]) : roundMoney(computedDiscount),
    tax_amount: hasValue(record["tax_amount"]) ? amount(record["tax_amount"]) : roundMoney(computedTax),
    business: {
      name: business.name ?? null,
      address: business.address ?? null,
      phone: business.phone ?? null,
      email: business.email ?? null,
    },
    staff: { full_name: context.staffName ?? null },
    payments,
  };
}
