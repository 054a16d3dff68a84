// The record of one completed sale that the sale-complete screen receives: the backend's
// answer with the checkout's own view of the sale on top, or the offline form when the
// sale waits in the queue on this device.
import type { SaleLine, TenderMethod, TenderPayment } from "./sale-math";

export const WALK_IN_CUSTOMER = Object.freeze({ id: null, name: "Walk-in Customer", phone: null });

export interface SaleCustomer {
  id: string | null;
  name: string;
  phone: string | null;
}

/** What create_pos_sale answers. */
export interface SaleAnswer {
  id: string;
  invoice_number: string;
  total_amount: number;
  status?: string | null;
  created_at?: string | null;
  items?: unknown[];
  [field: string]: unknown;
}

export interface SaleRecord {
  id: string;
  invoice_number: string;
  total_amount: number;
  customer: SaleCustomer;
  items: SaleLine[];
  payment_method_used: TenderMethod;
  /** Split tenders only (two or more). */
  payments?: TenderPayment[];
  change?: number;
  awaiting_payment?: boolean;
  on_account?: boolean;
  status?: string | null;
  created_at?: string | null;
  /** True when the sale waits in this device's queue. */
  offline?: boolean;
  [field: string]: unknown;
}

export interface CheckoutView {
  items: SaleLine[];
  customer?: SaleCustomer | null;
  method: TenderMethod;
  payments: TenderPayment[];
  change: number;
  total_amount: number;
}

function splitPayments(view: CheckoutView): { payments?: TenderPayment[] } {
  return view.payments.length >= 2 ? { payments: view.payments.map((p) => ({ ...p })) } : {};
}

export function onlineSaleRecord(answer: SaleAnswer, view: CheckoutView): SaleRecord {
  return {
    ...answer,
    id: answer.id,
    invoice_number: answer.invoice_number,
    total_amount: Number(answer.total_amount),
    customer: view.customer ?? { ...WALK_IN_CUSTOMER },
    items: view.items,
    payment_method_used: view.method,
    change: view.change,
    awaiting_payment: false,
    on_account: false,
    ...splitPayments(view),
  };
}

/** The number a sale kept on the device shows until the backend gives it its own. */
export function offlineInvoiceNumber(keptAt: Date): string {
  return "OFFLINE-" + keptAt.getTime();
}

export function offlineSaleRecord(queueId: string, invoiceNumber: string, view: CheckoutView): SaleRecord {
  return {
    id: queueId,
    invoice_number: invoiceNumber,
    total_amount: view.total_amount,
    customer: view.customer ?? { ...WALK_IN_CUSTOMER },
    items: view.items,
    payment_method_used: view.method,
    // The cashier still has to hand the change over, and the screen shows it like an online sale's.
    change: view.change,
    offline: true,
    ...splitPayments(view),
  };
}
