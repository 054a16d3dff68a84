// Money text of the business currency: the pure core of the currency context.

import { centsOf } from "./cents";

export interface CurrencyInfo {
  code: string;
  symbol: string;
  name: string;
  locale: string;
  decimals: number;
}

/** The currencies a business can keep its books in. The first is the fallback. */
export const CURRENCIES: readonly CurrencyInfo[] = Object.freeze([
  { code: "USD", symbol: "$", name: "US Dollar", locale: "en-US", decimals: 2 },
  { code: "EUR", symbol: "\u20ac", name: "Euro", locale: "de-DE", decimals: 2 },
  { code: "GBP", symbol: "\u00a3", name: "British Pound", locale: "en-GB", decimals: 2 },
  { code: "INR", symbol: "\u20b9", name: "Indian Rupee", locale: "en-IN", decimals: 2 },
  { code: "AED", symbol: "AED", name: "UAE Dirham", locale: "en-AE", decimals: 2 },
  { code: "SAR", symbol: "SAR", name: "Saudi Riyal", locale: "en-SA", decimals: 2 },
  { code: "CAD", symbol: "C$", name: "Canadian Dollar", locale: "en-CA", decimals: 2 },
  { code: "AUD", symbol: "A$", name: "Australian Dollar", locale: "en-AU", decimals: 2 },
  { code: "NZD", symbol: "NZ$", name: "New Zealand Dollar", locale: "en-NZ", decimals: 2 },
  { code: "SGD", symbol: "S$", name: "Singapore Dollar", locale: "en-SG", decimals: 2 },
  { code: "MYR", symbol: "RM", name: "Malaysian Ringgit", locale: "ms-MY", decimals: 2 },
  { code: "ZAR", symbol: "R", name: "South African Rand", locale: "en-ZA", decimals: 2 },
  { code: "NGN", symbol: "\u20a6", name: "Nigerian Naira", locale: "en-NG", decimals: 2 },
  { code: "KES", symbol: "KSh", name: "Kenyan Shilling", locale: "en-KE", decimals: 2 },
  { code: "JPY", symbol: "\u00a5", name: "Japanese Yen", locale: "ja-JP", decimals: 0 },
].map((currency) => Object.freeze(currency)));

const FALLBACK_CURRENCY = CURRENCIES[0] as CurrencyInfo;

const CURRENCY_BY_CODE = new Map(CURRENCIES.map((currency) => [currency.code, currency]));

/** The table's entry for a code; an unknown or missing code counts as the US dollar. */
export function findCurrency(code: string | null | undefined): CurrencyInfo {
  return (code ? CURRENCY_BY_CODE.get(code) : undefined) ?? FALLBACK_CURRENCY;
}

/**
 * How one currency writes its amounts in the en-US style: the texts before and after the
 * digits for positive and negative amounts ("$", "-$"; "AED\u00a0", "-AED\u00a0").
 */
interface AmountStyle {
  formatter: Intl.NumberFormat;
  positive: readonly [string, string];
  negative: readonly [string, string];
  /** True once the quick digits below were checked against the formatter itself. */
  quick: boolean;
}

// Building an Intl formatter costs far more than using one, and using one costs far more
// than writing the digits: a receipt formats a dozen amounts. So each currency's style
// is learnt once from Intl, and the digits are then written here.
const styles = new Map<string, AmountStyle | null>();

function affixes(formatter: Intl.NumberFormat, value: number): readonly [string, string] {
  let before = "";
  let after = "";
  let seenDigits = false;
  for (const part of formatter.formatToParts(value)) {
    if (part.type === "integer" || part.type === "group" || part.type === "decimal" || part.type === "fraction") {
      seenDigits = true;
    } else if (seenDigits) {
      after += part.value;
    } else {
      before += part.value;
    }
  }
  return [before, after];
}

/** Two decimals with "," grouping. */
function groupedDigits(magnitude: number): string {
  const cents = centsOf(magnitude);
  const fraction = cents % 100;
  let whole = String((cents - fraction) / 100);
  for (let at = whole.length - 3; at > 0; at -= 3) whole = whole.slice(0, at) + "," + whole.slice(at);
  return whole + (fraction < 10 ? ".0" : ".") + fraction;
}

// Cents stay exact integers below this.
const QUICK_LIMIT = 1e13;
const PROBES = [0, 0.005, 1.005, 0.125, 7, -7.5, 12.345, 999.995, 1234.5, -1234567.891, 100000, 98765432.1];

function quickFormat(style: AmountStyle, value: number): string {
  const negative = value < 0 || Object.is(value, -0);
  const [before, after] = negative ? style.negative : style.positive;
  return before + groupedDigits(Math.abs(value)) + after;
}

function styleFor(code: string): AmountStyle | null {
  let style = styles.get(code);
  if (style === undefined) {
    try {
      const formatter = new Intl.NumberFormat("en-US", {
        style: "currency",
        currency: code,
        minimumFractionDigits: 2,
        maximumFractionDigits: 2,
      });
      style = { formatter, positive: affixes(formatter, 1), negative: affixes(formatter, -1), quick: false };
      const learnt = style;
      // Only write the digits here if that gives exactly what Intl gives.
      learnt.quick = PROBES.every((probe) => quickFormat(learnt, probe) === formatter.format(probe));
    } catch {
      style = null;
    }
    styles.set(code, style);
  }
  return style;
}

function toNumber(amount: unknown): number | null {
  if (typeof amount === "number") return Number.isNaN(amount) ? null : amount;
  if (typeof amount === "string" && amount.trim() !== "") {
    const parsed = Number(amount);
    return Number.isNaN(parsed) ? null : parsed;
  }
  return null;
}

/**
 * The amount in the en-US currency style of the currency (US dollar when unknown), with
 * exactly two decimals: $1,234.50, €1,234.50. The empty text for a missing or
 * non-numeric amount; the symbol and two decimals when no currency style is available.
 */
export function formatAmount(amount: unknown, currencyCode?: string | null): string {
  const value = toNumber(amount);
  if (value === null) return "";
  const currency = findCurrency(currencyCode);
  const style = styleFor(currency.code);
  if (style !== null) {
    if (style.quick && Math.abs(value) < QUICK_LIMIT) return quickFormat(style, value);
    try {
      return style.formatter.format(value);
    } catch {
      // fall through to the plain form
    }
  }
  return currency.symbol + value.toFixed(2);
}
