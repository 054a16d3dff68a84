// Money text of the business currency, the pure core of the currency context.

export interface CurrencyInfo {
  code: string;
  symbol: string;
  name: string;
  locale: string;
  decimals: number;
}

/** Amount in the en-US currency style of `currencyCode`, always two decimals; "" for a missing amount. */
export function formatAmount(_amount: unknown, _currencyCode?: string | null): string {
  throw new Error("not implemented");
}
