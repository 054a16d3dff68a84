// The date text printed on receipts, in the device's time zone.

/** "dd/mm/yy hh:mm" of an ISO 8601 text or a millisecond count; now when missing; "" when unreadable. */
export function formatReceiptDate(_value?: string | number | Date | null): string {
  throw new Error("not implemented");
}
