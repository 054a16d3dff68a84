// The receipt on screen, and on paper when it goes to the browser's print dialog: the
// same blocks, in the same order and under the same show flags as the thermal receipt
// (business block, invoice and date, cashier, customer, lines, totals, tenders, the
// template's header and footer, the note).
import type { FieldVisibility, ReceiptData } from "@/features/escpos/receipt-layout";
import { paymentModeLabel } from "@/features/escpos/receipt-layout";
import { formatReceiptDate } from "@/features/escpos/receipt-date";
import "./receipt-preview.css";

export interface ReceiptPreviewProps {
  receipt: ReceiptData;
  fieldVisibility?: FieldVisibility | null;
  register?: string | null;
  header?: string | null;
  footer?: string | null;
  paperWidth?: 58 | 80;
  formatMoney: (amount: number) => string;
}

function text(value: unknown): string {
  return typeof value === "string" ? value.trim() : value === null || value === undefined ? "" : String(value);
}

function number(value: unknown): number {
  const parsed = typeof value === "number" ? value : Number(value);
  return Number.isFinite(parsed) ? parsed : 0;
}

export function ReceiptPreview({ receipt, fieldVisibility, register, header, footer, paperWidth = 80, formatMoney }: ReceiptPreviewProps) {
  const shown = (flag: string) => fieldVisibility?.[flag] !== false;
  const money = (value: unknown) => formatMoney(number(value));
  const business = receipt.business ?? {};
  const customer = receipt.customer ?? null;
  const invoiceNumber = text(receipt.invoice_number);
  const date = formatReceiptDate(receipt.created_at ?? null);
  const payments = receipt.payments ?? [];
  const note = text(receipt.notes);

  return (
    <section className={`receipt-preview receipt-preview--${paperWidth}`} aria-label="Receipt">
      <header className="receipt-preview__business">
        {shown("show_business_name") && text(business.name) && <p className="receipt-preview__name">{text(business.name)}</p>}
        {shown("show_business_address") && text(business.address) && <p>{text(business.address)}</p>}
        {shown("show_business_phone") && text(business.phone) && <p>Tel: {text(business.phone)}</p>}
        {shown("show_business_email") && text(business.email) && <p>{text(business.email)}</p>}
        {shown("show_business_tax_id") && text(business.tax_id) && <p>Tax ID: {text(business.tax_id)}</p>}
      </header>
      <hr />
      {shown("show_invoice_number") && invoiceNumber ? (
        <p className="receipt-preview__pair">
          <span>Inv: {invoiceNumber}</span>
          {shown("show_date") && <span>{date}</span>}
        </p>
      ) : (
        shown("show_date") && <p>{date}</p>
      )}
      {shown("show_staff_name") && text(receipt.staff?.full_name) && <p>Staff: {text(receipt.staff?.full_name)}</p>}
      {shown("show_register_id") && text(register) && <p>Reg: {text(register)}</p>}
      {customer && shown("show_customer_name") && text(customer.name) && <p>Cust: {text(customer.name)}</p>}
      {customer && shown("show_customer_phone") && text(customer.phone) && <p>Ph: {text(customer.phone)}</p>}
      <hr />
      <table className="receipt-preview__lines">
        <thead>
          <tr>
            <th scope="col">Item</th>
            {shown("show_quantity") && <th scope="col">Qty</th>}
            <th scope="col">Total</th>
          </tr>
        </thead>
        <tbody>
          {(receipt.items ?? []).map((item, index) => {
            const quantity = number(item.quantity);
            const details = [
              shown("show_sku") && text(item.sku) ? `(${text(item.sku)})` : "",
              shown("show_unit_price") && quantity > 1 ? `@${money(item.unit_price)}` : "",
            ].filter(Boolean);
            return (
              <tr key={index}>
                <td>
                  {text(item.name) || text(item.description) || "Item"}
                  {details.length > 0 && <span className="receipt-preview__detail">{details.join(" ")}</span>}
                </td>
                {shown("show_quantity") && <td>{String(quantity)}</td>}
                <td>{money(item.total_amount)}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <hr />
      <dl className="receipt-preview__totals">
        {shown("show_subtotal") && (
          <div>
            <dt>Subtotal:</dt>
            <dd>{money(receipt.subtotal)}</dd>
          </div>
        )}
        {shown("show_discount") && number(receipt.discount_amount) > 0 && (
          <div>
            <dt>Discount:</dt>
            <dd>-{money(receipt.discount_amount)}</dd>
          </div>
        )}
        {shown("show_tax") && (
          <div>
            <dt>Tax:</dt>
            <dd>{money(receipt.tax_amount)}</dd>
          </div>
        )}
        {shown("show_total") && (
          <div className="receipt-preview__total">
            <dt>TOTAL:</dt>
            <dd>{money(receipt.total_amount)}</dd>
          </div>
        )}
      </dl>
      {shown("show_payment_method") && payments.length > 0 && (
        <>
          <hr />
          <p className="receipt-preview__heading">Payment</p>
          <dl className="receipt-preview__totals">
            {payments.map((payment, index) => (
              <div key={index}>
                <dt>{paymentModeLabel(text(payment.payment_mode))}</dt>
                <dd>{money(payment.amount)}</dd>
              </div>
            ))}
          </dl>
        </>
      )}
      <hr />
      <footer className="receipt-preview__closing">
        {text(header) && <p>{text(header)}</p>}
        {text(footer) && <p>{text(footer)}</p>}
        {shown("show_notes") && note && <p>Note: {note}</p>}
        <p>Powered by Korvane</p>
      </footer>
    </section>
  );
}
