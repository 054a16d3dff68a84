// The receipt of one sale and the printer test page as complete ESC/POS streams.

/** Business block at the top of the receipt. */
export interface ReceiptBusiness {
  name?: string | null;
  address?: string | null;
  phone?: string | null;
  email?: string | null;
  tax_id?: string | null;
}

/** One line of the sale. Cart lines carry further product fields that the receipt ignores. */
export interface ReceiptItem {
  name?: string | null;
  description?: string | null;
  quantity?: number | string | null;
  unit_price?: number | string | null;
  total_amount?: number | string | null;
  sku?: string | null;
  [field: string]: unknown;
}

/** One tender: the method code (cash, card, qr, gift_card, ...) and its amount. */
export interface ReceiptPayment {
  payment_mode?: string | null;
  amount?: number | string | null;
  [field: string]: unknown;
}

/** The receipt of one sale, as the checkout hands it over. Every field may be missing. */
export interface ReceiptData {
  id?: string | null;
  invoice_number?: string | null;
  created_at?: string | number | null;
  status?: string | null;
  business?: ReceiptBusiness | null;
  staff?: { full_name?: string | null; [field: string]: unknown } | null;
  customer?: { name?: string | null; phone?: string | null; [field: string]: unknown } | null;
  items?: ReceiptItem[] | null;
  subtotal?: number | string | null;
  discount_amount?: number | string | null;
  tax_amount?: number | string | null;
  total_amount?: number | string | null;
  payments?: ReceiptPayment[] | null;
  notes?: string | null;
  [field: string]: unknown;
}

/** show_* flags; only the value false hides a line. */
export type FieldVisibility = Readonly<Record<string, unknown>>;

export interface ReceiptLayoutOptions {
  /** 58 gives 32 columns, anything else 48. Default 80. */
  paperWidth?: number | string | null;
  fieldVisibility?: FieldVisibility | null;
  /** Money text of an amount; without it two decimals, no symbol. */
  formatMoney?: ((amount: number) => string) | null;
  register?: string | null;
  header?: string | null;
  footer?: string | null;
  /** "none" (default), "auto", "payment", or anything else for the invoice view. */
  qrMode?: string | null;
  /** Public web origin that QR links begin with. */
  baseUrl?: string | null;
  /** Only false leaves out the cut. */
  cut?: boolean | null;
  /** True appends the drawer pulse after the cut. */
  openDrawer?: boolean | null;
}

export interface TestPageOptions {
  paperWidth?: number | string | null;
  /** Empty or missing prints "System default". */
  printerName?: string | null;
  businessName?: string | null;
  register?: string | null;
  /** Name of the print path (the device bridge's label). */
  agent?: string | null;
  openDrawer?: boolean | null;
}

/** Receipt labels of payment method codes that are not just the code capitalised. */
export const PAYMENT_MODE_LABELS: Readonly<Record<string, string>> = Object.freeze({
  store_credit: "Store Credit",
  gift_card: "Gift Card",
  bank_transfer: "Bank Transfer",
  upi: "UPI",
});

export function paymentModeLabel(_mode: string | null | undefined): string {
  throw new Error("not implemented");
}

/** ESC/POS bytes of one sale's receipt. Throws only when the receipt itself is missing. */
export function buildReceiptEscPos(
  _receipt: ReceiptData | null | undefined,
  _options?: ReceiptLayoutOptions | null,
): Uint8Array {
  throw new Error("not implemented");
}

/** ESC/POS bytes of the "PRINTER TEST" page. */
export function buildTestPageEscPos(_options?: TestPageOptions | null): Uint8Array {
  throw new Error("not implemented");
}
