// Text to code page 437 bytes, the one character table the receipt printers are set to.

/** Replacements applied before encoding, for characters code page 437 lacks. */
export const CHAR_REPLACEMENTS: ReadonlyArray<readonly [string, string]> = Object.freeze([
  ["\u20b9", "Rs."],
  ["\u20ac", "EUR"],
  ["\u2018", "'"],
  ["\u2019", "'"],
  ["\u201c", '"'],
  ["\u201d", '"'],
  ["\u2013", "-"],
  ["\u2014", "-"],
  ["\u2026", "..."],
  ["\u00a0", " "],
  ["\t", " "],
] as const);

/** Encodes a value as code page 437 bytes; what the page cannot show becomes "?". */
export function encodeCp437(_value: unknown): Uint8Array {
  throw new Error("not implemented");
}
