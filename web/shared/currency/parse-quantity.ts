// Reading the other numbers of a sale line as a person typed them: the quantity and the
// tax rate. As with amounts, only plain decimal text counts: digits with an optional
// decimal point, no sign, no exponent, no "0x" prefix, no grouping and no "NaN" or
// "Infinity". Each is held to what the backend keeps, so the line total worked out here is
// the one worked out on the stored values.

/**
 * The largest quantity the backend keeps: its quantity column is numeric(14, 3), eleven
 * whole digits and three decimals.
 */
export const QUANTITY_LIMIT = 99_999_999_999.999;
/** Decimals the backend keeps of a quantity. */
export const QUANTITY_DECIMALS = 3;
/** Decimals the register takes of a tax rate (the backend keeps more). */
export const TAX_RATE_DECIMALS = 2;

export type NumberField<K extends string> = { [key in K]: number } | { error: string };

function decimalPattern(decimals: number): RegExp {
  return new RegExp(`^(?:\\d+(?:\\.\\d{0,${decimals}})?|\\.\\d{1,${decimals}})$`);
}

const QUANTITY_FORM = decimalPattern(QUANTITY_DECIMALS);
const TAX_RATE_FORM = decimalPattern(TAX_RATE_DECIMALS);

/** The number of plain decimal text, or null when the text is not of that form. */
function readDecimal(text: string, form: RegExp): number | null {
  const trimmed = text.trim();
  if (!form.test(trimmed)) return null;
  return Number(trimmed.endsWith(".") ? trimmed.slice(0, -1) : trimmed);
}

/**
 * The quantity of one line: above 0, at most three decimals and at most QUANTITY_LIMIT.
 * An empty field is an error.
 */
export function readQuantityField(field: string, text: string): NumberField<"quantity"> {
  const quantity = readDecimal(text, QUANTITY_FORM);
  if (quantity === null || quantity <= 0) return { error: `${field}: enter a quantity such as 1 or 2.5.` };
  if (quantity > QUANTITY_LIMIT) return { error: `${field}: enter a quantity of at most 99,999,999,999.999.` };
  return { quantity };
}

/**
 * The tax rate of one line in percent: from 0 to 100 with at most two decimals. An empty
 * field stands for 0.
 */
export function readTaxRateField(field: string, text: string): NumberField<"taxRate"> {
  if (text.trim() === "") return { taxRate: 0 };
  const taxRate = readDecimal(text, TAX_RATE_FORM);
  if (taxRate === null || taxRate > 100) return { error: `${field}: enter a rate from 0 to 100, such as 7.5.` };
  return { taxRate };
}
