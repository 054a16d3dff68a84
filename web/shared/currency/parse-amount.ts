// Reading an amount a person typed: plain digits with an optional decimal point and at
// most as many decimals as the currency has, after an optional currency symbol. Nothing
// else is an amount here: no exponent, no sign, no "NaN" or "Infinity", no grouping
// commas, and no comma as the decimal mark ("20,00" is refused with the expected form
// rather than guessed at, since "1,000" would read the other way).
import { formatAmount, type CurrencyInfo } from "./format-amount";

/**
 * The largest amount the backend keeps: its money columns are numeric(14, 2), twelve
 * whole digits and two decimals.
 */
export const AMOUNT_LIMIT = 999_999_999_999.99;

export type AmountProblem = "empty" | "form" | "limit";

export type AmountReading = { ok: true; amount: number } | { ok: false; problem: AmountProblem };

type Currency = Pick<CurrencyInfo, "code" | "symbol" | "decimals">;

function escapeForPattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

const patterns = new Map<string, RegExp>();

function patternFor(currency: Currency): RegExp {
  const key = `${currency.symbol}\u0000${currency.decimals}`;
  let pattern = patterns.get(key);
  if (!pattern) {
    const fraction = currency.decimals > 0 ? `(?:\\.\\d{0,${currency.decimals}})?` : "\\.?";
    const digits = currency.decimals > 0 ? `(?:\\d+${fraction}|\\.\\d{1,${currency.decimals}})` : `\\d+${fraction}`;
    pattern = new RegExp(`^(?:${escapeForPattern(currency.symbol)}\\s*)?(${digits})$`, "i");
    patterns.set(key, pattern);
  }
  return pattern;
}

/** The amount in `text`, or why it is not one. Blanks around it do not count. */
export function parseAmount(text: string, currency: Currency): AmountReading {
  const trimmed = text.trim();
  if (trimmed === "") return { ok: false, problem: "empty" };
  const match = patternFor(currency).exec(trimmed);
  if (!match?.[1]) return { ok: false, problem: "form" };
  const amount = Number(match[1].endsWith(".") ? match[1].slice(0, -1) : match[1]);
  if (amount > AMOUNT_LIMIT) return { ok: false, problem: "limit" };
  return { ok: true, amount };
}

/** "20.00" in the currency's decimals: the example an error message gives. */
export function exampleAmount(currency: Pick<CurrencyInfo, "decimals">): string {
  return (20).toFixed(currency.decimals);
}

/** What to tell the person about the field `field`: its name, then the form it expects. */
export function amountProblemText(field: string, problem: AmountProblem, currency: Currency): string {
  if (problem === "limit") return `${field}: enter an amount of at most ${formatAmount(AMOUNT_LIMIT, currency.code)}.`;
  return `${field}: enter an amount such as ${exampleAmount(currency)}.`;
}

export type AmountField = { amount: number } | { error: string };

/**
 * The amount of one money field, with its error text. `whenEmpty` is the amount an empty
 * field stands for; without it an empty field is an error.
 */
export function readAmountField(field: string, text: string, currency: Currency, whenEmpty?: number): AmountField {
  const reading = parseAmount(text, currency);
  if (reading.ok) return { amount: reading.amount };
  if (reading.problem === "empty" && whenEmpty !== undefined) return { amount: whenEmpty };
  return { error: amountProblemText(field, reading.problem, currency) };
}
