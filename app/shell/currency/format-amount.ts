// Money text of the business currency: the pure core of the currency context.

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

/** The table's entry for a code; an unknown or missing code counts as the US dollar. */
export function findCurrency(code: string | null | undefined): CurrencyInfo {
  return CURRENCIES.find((currency) => currency.code === code) ?? FALLBACK_CURRENCY;
}

// Building an Intl formatter costs far more than using one, and a receipt formats a
// dozen amounts, so each currency's formatter is made once.
const formatters = new Map<string, Intl.NumberFormat | null>();

function formatterFor(code: string): Intl.NumberFormat | null {
  let formatter = formatters.get(code);
  if (formatter === undefined) {
    try {
      formatter = new Intl.NumberFormat("en-US", {
        style: "currency",
        currency: code,
        minimumFractionDigits: 2,
        maximumFractionDigits: 2,
      });
    } catch {
      formatter = null;
    }
    formatters.set(code, formatter);
  }
  return formatter;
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
  const formatter = formatterFor(currency.code);
  if (formatter !== null) {
    try {
      return formatter.format(value);
    } catch {
      // fall through to the plain form
    }
  }
  return currency.symbol + value.toFixed(2);
}
