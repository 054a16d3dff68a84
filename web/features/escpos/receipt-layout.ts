// The receipt of one sale and the printer test page as complete ESC/POS streams.
import { centsOf } from "@/shared/currency/cents";
import { CODE128_MAX_DATA_BYTES, DRAWER_KICK, ESC_POS, EscPosBuilder, appendCode128, appendQrCode } from "./escpos";
import { applyCharReplacements, cp437Length } from "./cp437";
import { formatReceiptDate } from "./receipt-date";
import { fitColumns, isFiftyEight, padColumns, receiptColumns, wrapText } from "./text-columns";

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

/**
 * Receipt label of a payment method code: "Payment" for none, the table's label, else
 * the code with its first character upper-cased (cash → Cash, qr → Qr).
 */
export function paymentModeLabel(mode: string | null | undefined): string {
  if (mode === null || mode === undefined || mode === "") return "Payment";
  const code = String(mode);
  const label = PAYMENT_MODE_LABELS[code.trim().toLowerCase()];
  if (label !== undefined) return label;
  return code.charAt(0).toUpperCase() + code.slice(1);
}

const MISSING_RECEIPT = "buildReceiptEscPos: receipt data is required";
const QUANTITY_HEADER = "Qty      Total";
/** The quantity and the amount share this many columns at the right of an item line. */
const AMOUNT_COLUMNS = 12;
/** Columns an item name gives up to the quantity and amount (and the space before them). */
const NAME_COLUMNS_RESERVED = AMOUNT_COLUMNS + 1;

function toAmount(value: unknown): number {
  if (value === null || value === undefined || value === "") return 0;
  const amount = typeof value === "number" ? value : Number(value);
  return Number.isFinite(amount) ? amount : 0;
}

/** Two decimals rounded half away from zero, no symbol, no grouping: 1234.50, -5.00. */
function plainMoney(amount: number): string {
  const magnitude = Math.abs(amount);
  if (magnitude >= 1e13) return amount.toFixed(2); // cents would no longer be exact
  const cents = centsOf(magnitude);
  const fraction = cents % 100;
  const sign = amount < 0 && cents > 0 ? "-" : "";
  return `${sign}${(cents - fraction) / 100}${fraction < 10 ? ".0" : "."}${fraction}`;
}

/**
 * Writes the line `padColumns` (left, right, width) gives, straight into the stream:
 * receipts are mostly such lines, and this spares building each one as a text first.
 */
function padLine(builder: EscPosBuilder, left: string, right: string, width: number): EscPosBuilder {
  const { head, gap } = fitColumns(left, right.length, width);
  return builder.text(head).spaces(gap).line(right);
}

/** The records of a list field; anything that is not a list prints nothing, and so does an entry that is not a record. */
function recordsOf<T extends object>(list: readonly (T | null | undefined)[] | null | undefined): T[] {
  if (!Array.isArray(list)) return [];
  return list.filter((entry): entry is T => typeof entry === "object" && entry !== null);
}

function isNonEmptyText(value: unknown): value is string | number {
  return (typeof value === "string" && value !== "") || typeof value === "number";
}

function textOf(value: unknown): string {
  return isNonEmptyText(value) ? String(value) : "";
}

/** ESC/POS bytes of one sale's receipt. Throws only when the receipt itself is missing. */
export function buildReceiptEscPos(
  receipt: ReceiptData | null | undefined,
  options?: ReceiptLayoutOptions | null,
): Uint8Array {
  if (receipt === null || receipt === undefined) throw new Error(MISSING_RECEIPT);
  const opts = options ?? {};
  const columns = receiptColumns(opts.paperWidth ?? 80);
  const rule = "-".repeat(columns);
  const visibility = opts.fieldVisibility ?? {};
  // Templates store their flags as JSON, so anything but an actual false keeps a line.
  const shown = (flag: string): boolean => visibility[flag] !== false;
  const formatMoney = opts.formatMoney;
  // Currency signs the printer lacks print as letters (₹ as Rs., € as EUR). Replacing
  // them before the amount is measured keeps amount columns aligned and inside the paper;
  // measured with the sign, every rupee or euro line would run two columns over and wrap.
  const money = (value: unknown): string => {
    const amount = toAmount(value);
    return formatMoney ? applyCharReplacements(String(formatMoney(amount))) : plainMoney(amount);
  };
  const b = new EscPosBuilder();

  b.raw(ESC_POS.INIT).raw(ESC_POS.CODEPAGE_CP437).raw(ESC_POS.ALIGN_CENTER);

  const business = receipt.business ?? {};
  const businessName = textOf(business.name);
  if (shown("show_business_name") && businessName !== "") {
    b.raw(ESC_POS.SIZE_DBL_BOTH).raw(ESC_POS.BOLD_ON).line(businessName).raw(ESC_POS.BOLD_OFF).raw(ESC_POS.SIZE_NORMAL);
  }
  const address = textOf(business.address);
  if (shown("show_business_address") && address !== "") {
    for (const part of wrapText(address, columns)) b.line(part);
  }
  const phone = textOf(business.phone);
  if (shown("show_business_phone") && phone !== "") b.line("Tel: " + phone);
  const email = textOf(business.email);
  if (shown("show_business_email") && email !== "") b.line(email);
  const taxId = textOf(business.tax_id);
  if (shown("show_business_tax_id") && taxId !== "") b.line("Tax ID: " + taxId);

  b.raw(ESC_POS.ALIGN_LEFT).line(rule);

  const invoiceNumber = textOf(receipt.invoice_number);
  const date = shown("show_date") ? formatReceiptDate(receipt.created_at) : "";
  if (shown("show_invoice_number") && invoiceNumber !== "") {
    padLine(b, "Inv: " + invoiceNumber, date, columns);
  } else if (shown("show_date")) {
    b.line(date);
  }

  const staffName = textOf(receipt.staff?.full_name);
  if (shown("show_staff_name") && staffName !== "") b.line("Staff: " + staffName);
  const register = textOf(opts.register);
  if (shown("show_register_id") && register !== "") b.line("Reg: " + register);

  const customer = receipt.customer;
  if (customer) {
    const customerName = textOf(customer.name);
    if (shown("show_customer_name") && customerName !== "") b.line("Cust: " + customerName);
    const customerPhone = textOf(customer.phone);
    if (shown("show_customer_phone") && customerPhone !== "") b.line("Ph: " + customerPhone);
  }

  b.line(rule);

  const showQuantity = shown("show_quantity");
  padLine(b.raw(ESC_POS.BOLD_ON), "Item", showQuantity ? QUANTITY_HEADER : "Total", columns).raw(ESC_POS.BOLD_OFF);

  const showSku = shown("show_sku");
  const showUnitPrice = shown("show_unit_price");
  const nameColumns = columns - NAME_COLUMNS_RESERVED;
  for (const item of recordsOf(receipt.items)) {
    const name = textOf(item.name) || textOf(item.description) || "Item";
    const quantity = toAmount(item.quantity);
    const amount = money(item.total_amount);
    const nameLines = wrapText(name, nameColumns);
    // The right part is the quantity and the amount in 12 columns, padColumns of the
    // two (or the amount alone, padded on the left), written here without building it.
    const quantityFit = showQuantity
      ? fitColumns(String(quantity), amount.length, AMOUNT_COLUMNS)
      : { head: "", gap: Math.max(0, AMOUNT_COLUMNS - amount.length) };
    const rightLength = quantityFit.head.length + quantityFit.gap + amount.length;
    const nameFit = fitColumns(nameLines[0] ?? "", rightLength, columns);
    b.text(nameFit.head).spaces(nameFit.gap).text(quantityFit.head).spaces(quantityFit.gap).line(amount);
    for (let i = 1; i < nameLines.length; i++) b.line(nameLines[i]);

    const sku = textOf(item.sku);
    let details = showSku && sku !== "" ? `(${sku})` : "";
    if (showUnitPrice && quantity > 1) details += (details === "" ? "@" : " @") + money(item.unit_price);
    if (details !== "") b.line("  " + details);
  }

  b.line(rule);

  const total = (label: string, value: string): EscPosBuilder => padLine(b, "", label + " " + value, columns);
  if (shown("show_subtotal")) total("Subtotal:", money(receipt.subtotal));
  if (shown("show_discount") && toAmount(receipt.discount_amount) > 0) {
    total("Discount:", "-" + money(receipt.discount_amount));
  }
  if (shown("show_tax")) total("Tax:", money(receipt.tax_amount));
  if (shown("show_total")) {
    padLine(b.raw(ESC_POS.BOLD_ON), "", "TOTAL: " + money(receipt.total_amount), columns).raw(ESC_POS.BOLD_OFF);
  }

  const payments = recordsOf(receipt.payments);
  if (shown("show_payment_method") && payments.length > 0) {
    b.line(rule).raw(ESC_POS.BOLD_ON).line("Payment").raw(ESC_POS.BOLD_OFF);
    for (const payment of payments) {
      padLine(b, paymentModeLabel(payment.payment_mode), money(payment.amount), columns);
    }
  }

  b.line(rule);

  // A number too long for the barcode's length field is still printed in full above;
  // only the barcode is left out, rather than the receipt failing at the till.
  if (
    shown("show_barcode") &&
    invoiceNumber !== "" &&
    cp437Length(invoiceNumber) + 2 <= CODE128_MAX_DATA_BYTES
  ) {
    appendCode128(b, invoiceNumber);
  }

  const qrMode = textOf(opts.qrMode) || "none";
  const baseUrl = textOf(opts.baseUrl);
  const id = textOf(receipt.id);
  if (qrMode !== "none" && baseUrl !== "" && id !== "") {
    const paid = receipt.status === "Paid";
    const payLink = qrMode === "payment" || (qrMode === "auto" && !paid);
    b.raw(ESC_POS.ALIGN_CENTER);
    appendQrCode(b, baseUrl + (payLink ? "/pay/" : "/invoices/") + id, 5);
    b.line(paid ? "Scan to View Receipt" : "Scan to Pay");
  }

  b.raw(ESC_POS.ALIGN_CENTER);
  const header = textOf(opts.header);
  if (header !== "") for (const part of wrapText(header, columns)) b.line(part);
  const footer = textOf(opts.footer);
  if (footer !== "") for (const part of wrapText(footer, columns)) b.line(part);

  const notes = textOf(receipt.notes);
  if (shown("show_notes") && notes !== "") {
    b.newline();
    for (const part of wrapText("Note: " + notes, columns)) b.line(part);
  }

  b.newline().line("Powered by Korvane").newline(3);
  if (opts.cut !== false) b.raw(ESC_POS.FEED_AND_PARTIAL_CUT);
  if (opts.openDrawer === true) b.raw(DRAWER_KICK);
  return b.toUint8Array();
}

const DIGITS = "0123456789";
const TEST_PAGE_MESSAGE = ["If you can read this, the printer", "is connected and the paper width", "is set correctly."];

/** ESC/POS bytes of the "PRINTER TEST" page, which shows whether the paper width is right. */
export function buildTestPageEscPos(options?: TestPageOptions | null): Uint8Array {
  const opts = options ?? {};
  const millimetres = isFiftyEight(opts.paperWidth) ? 58 : 80;
  const columns = receiptColumns(millimetres);
  const rule = "-".repeat(columns);
  const b = new EscPosBuilder();

  b.raw(ESC_POS.INIT).raw(ESC_POS.CODEPAGE_CP437).raw(ESC_POS.ALIGN_CENTER);
  const businessName = textOf(opts.businessName);
  if (businessName !== "") {
    b.raw(ESC_POS.SIZE_DBL_BOTH).raw(ESC_POS.BOLD_ON);
    // Double width halves the columns.
    for (const part of wrapText(businessName, columns / 2)) b.line(part);
    b.raw(ESC_POS.BOLD_OFF).raw(ESC_POS.SIZE_NORMAL);
  }
  b.raw(ESC_POS.BOLD_ON).line("PRINTER TEST").raw(ESC_POS.BOLD_OFF);

  b.raw(ESC_POS.ALIGN_LEFT).line(rule);
  b.line(padColumns("Printer", textOf(opts.printerName) || "System default", columns));
  b.line(padColumns("Paper", `${millimetres} mm / ${columns} cols`, columns));
  const register = textOf(opts.register);
  if (register !== "") b.line(padColumns("Register", register, columns));
  const agent = textOf(opts.agent);
  if (agent !== "") b.line(padColumns("Agent", agent, columns));
  b.line(padColumns("Time", formatReceiptDate(Date.now()), columns));
  b.line(rule);

  b.line(DIGITS.repeat(Math.ceil(columns / DIGITS.length)).slice(0, columns));
  b.line("Charset: \u00c4 \u00e9 \u00fc \u00df \u00a3 \u00a5 \u20ac");
  b.line(rule);

  b.raw(ESC_POS.ALIGN_CENTER);
  for (const text of TEST_PAGE_MESSAGE) b.line(text);
  b.newline().line("Powered by Korvane").newline(3).raw(ESC_POS.FEED_AND_PARTIAL_CUT);
  if (opts.openDrawer === true) b.raw(DRAWER_KICK);
  return b.toUint8Array();
}
