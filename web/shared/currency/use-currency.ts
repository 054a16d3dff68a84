import { useCallback, useMemo } from "react";
import { findCurrency, formatAmount, type CurrencyInfo } from "./format-amount";
import { useAuth } from "@/shared/session/use-auth";

export interface CurrencyContextValue {
  currency: CurrencyInfo;
  /** The business's currency code; "USD" until the business is known or when it is not one we keep. */
  code: string;
  symbol: string;
  name: string;
  formatAmount: (amount: unknown) => string;
}

/** The business currency with its amount formatter. */
export function useCurrency(): CurrencyContextValue {
  const stored = useAuth().business?.currency || "USD";
  const currency = findCurrency(stored);
  const format = useCallback((amount: unknown) => formatAmount(amount, currency.code), [currency.code]);
  return useMemo(
    () => ({ currency, code: currency.code, symbol: currency.symbol, name: currency.name, formatAmount: format }),
    [currency, format],
  );
}
