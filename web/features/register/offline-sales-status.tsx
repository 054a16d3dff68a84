// What the cashier sees of the sales kept on this device: how many wait, and each one the
// backend refused, with its reason. Nothing here removes a sale; the register owns the
// view (useOfflineSales), so the sending goes on while this part is not shown.
import { formatReceiptDate } from "@/features/escpos/receipt-date";
import type { KeptSale, OfflineSalesView } from "./use-offline-sales";

export function waitingText(count: number): string {
  return count === 1 ? "1 sale kept on this device waits to be sent." : `${count} sales kept on this device wait to be sent.`;
}

/** A kept sale as its paper receipt names it: its number and the time it was sold. */
export function keptSaleText(sale: KeptSale): string {
  return `${sale.invoice_number}, sold ${formatReceiptDate(sale.sold_at)}`;
}

export function OfflineSalesStatus({ view }: { view: OfflineSalesView }) {
  const { waiting, kept, refused, damaged } = view;
  if (waiting === 0 && damaged === 0) return null;
  return (
    <section className="offline-sales" aria-label="Sales kept on this device">
      {waiting > 0 && <p role="status">{waitingText(waiting)}</p>}
      {kept.length > 0 && (
        <ul aria-label="Kept sales">
          {kept.map((sale) => (
            <li key={sale.id}>{keptSaleText(sale)}</li>
          ))}
        </ul>
      )}
      {refused.length > 0 && (
        <>
          <p className="error">
            The backend did not accept {refused.length === 1 ? "this sale" : "these sales"}. {refused.length === 1 ? "It stays" : "They stay"} on
            this device and {refused.length === 1 ? "is" : "are"} tried again when the connection returns:
          </p>
          <ul>
            {refused.map((sale) => (
              <li key={sale.id}>
                {sale.invoice_number}: {sale.message}
              </li>
            ))}
          </ul>
        </>
      )}
      {damaged > 0 && (
        <p className="error">
          {damaged === 1 ? "One kept sale" : `${damaged} kept sales`} on this device cannot be read and {damaged === 1 ? "is" : "are"} left
          in place.
        </p>
      )}
    </section>
  );
}
