// The receipt bytes the page must have built for a one-line cash sale, rebuilt from the
// invoice the backend saved with the same layout the print manager uses.
import { buildReceiptEscPos } from "../../../web/features/escpos/receipt-layout";
import { buildReceiptData } from "../../../web/features/register/receipt-data";
import { toSaleLine } from "../../../web/features/register/sale-math";
import { onlineSaleRecord } from "../../../web/features/register/sale-record";
import { formatAmount } from "../../../web/shared/currency/format-amount";
import type { E2eBackend } from "./e2e-backend";

export interface CashSale {
  item: string;
  quantity: number;
  price: number;
  taxRate: number;
  cashReceived: number;
}

export interface ReceiptSetting {
  business: { name: string; address: string | null; phone: string | null; email: string | null };
  staffName: string;
  footer: string | null;
  paperWidth: 58 | 80;
  openDrawer: boolean;
  /** The register the sale was rung up on, as the receipt names it. */
  register: string | null;
}

export async function expectedReceipt(backend: E2eBackend, invoiceNumber: string, sale: CashSale, setting: ReceiptSetting): Promise<Uint8Array> {
  const [invoice] = await backend.db.query<{ id: string; invoice_number: string; total_amount: number; status: string; created_at: Date | string }>(
    `select id::text as id, invoice_number, total_amount::float8 as total_amount, status, created_at
       from public.invoices where business_id = $1 and invoice_number = $2`,
    [backend.business.id, invoiceNumber],
  );
  if (!invoice) throw new Error(`no invoice ${invoiceNumber}`);
  const lines = [toSaleLine({ name: sale.item, quantity: sale.quantity, price: sale.price, taxRate: sale.taxRate })];
  const total = invoice.total_amount;
  const record = onlineSaleRecord(
    { ...invoice, created_at: new Date(invoice.created_at).toISOString() },
    {
      items: lines,
      method: "cash",
      payments: [{ payment_mode: "cash", amount: total }],
      change: Math.round((sale.cashReceived - total) * 100) / 100,
      total_amount: total,
    },
  );
  const receipt = buildReceiptData(record, { method: "cash", business: setting.business, staffName: setting.staffName, now: new Date() });
  return buildReceiptEscPos(receipt, {
    paperWidth: setting.paperWidth,
    fieldVisibility: {},
    register: setting.register,
    footer: setting.footer,
    qrMode: "none",
    formatMoney: (amount) => formatAmount(amount, "USD"),
    openDrawer: setting.openDrawer,
    cut: true,
  });
}
