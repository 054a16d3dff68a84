/**
 * Whole cents of a non-negative amount, rounded half away from zero on its shortest
 * decimal text, as Intl and paper round: 1.005 (stored as 1.00499…) gives 101.
 * Exact below 1e13; callers format larger amounts another way.
 */
export function centsOf(magnitude: number): number {
  // Away from a half cent the binary product rounds the same way as the decimal text;
  // only amounts near one (1.005 is 100.4999… cents) need the text.
  if (magnitude < 1e7) {
    const scaled = magnitude * 100;
    const cents = Math.round(scaled);
    if (Math.abs(Math.abs(scaled - cents) - 0.5) > 1e-6) return cents;
  }
  const text = String(magnitude);
  if (text.includes("e")) return 0; // below 1e-6; larger amounts never reach here
  const dot = text.indexOf(".");
  const whole = dot < 0 ? text : text.slice(0, dot);
  const fraction = dot < 0 ? "" : text.slice(dot + 1);
  const cents = Number(whole + (fraction + "00").slice(0, 2));
  return fraction.charCodeAt(2) >= 0x35 ? cents + 1 : cents;
}
