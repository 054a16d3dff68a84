// The date text printed on receipts, in the device's time zone.

function twoDigits(value: number): string {
  return value < 10 ? "0" + value : String(value);
}

function toDate(value: unknown): Date | null {
  // Missing, empty and zero all mean "now": the checkout stamps unsaved sales that way.
  if (value === null || value === undefined || value === "" || value === 0) return new Date();
  if (value instanceof Date) return new Date(value.getTime());
  if (typeof value === "number" || typeof value === "string") return new Date(value);
  return null;
}

/**
 * "dd/mm/yy hh:mm" (24-hour clock, local time, no seconds) of an ISO 8601 text or a
 * millisecond count; the current time when the value is missing, empty or zero; the
 * empty text when the value is not a readable date-time.
 */
export function formatReceiptDate(value?: string | number | Date | null): string {
  try {
    const date = toDate(value);
    if (date === null || Number.isNaN(date.getTime())) return "";
    const year = String(date.getFullYear()).slice(2).padStart(2, "0");
    return (
      `${twoDigits(date.getDate())}/${twoDigits(date.getMonth() + 1)}/${year} ` +
      `${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}`
    );
  } catch {
    return "";
  }
}
