// Text to code page 437 bytes, the one character table the receipt printers are set to
// (the streams select it with ESC t 0 right after initialising the printer).

/**
 * What the printer shows for bytes 0x80..0xFF under code page 437, in byte order:
 * the character at index i is written as byte 128 + i.
 */
export const CP437_UPPER_HALF =
  "\u00c7\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef\u00ee\u00ec\u00c4\u00c5" +
  "\u00c9\u00e6\u00c6\u00f4\u00f6\u00f2\u00fb\u00f9\u00ff\u00d6\u00dc\u00a2\u00a3\u00a5\u20a7\u0192" +
  "\u00e1\u00ed\u00f3\u00fa\u00f1\u00d1\u00aa\u00ba\u00bf\u2310\u00ac\u00bd\u00bc\u00a1\u00ab\u00bb" +
  "\u2591\u2592\u2593\u2502\u2524\u2561\u2562\u2556\u2555\u2563\u2551\u2557\u255d\u255c\u255b\u2510" +
  "\u2514\u2534\u252c\u251c\u2500\u253c\u255e\u255f\u255a\u2554\u2569\u2566\u2560\u2550\u256c\u2567" +
  "\u2568\u2564\u2565\u2559\u2558\u2552\u2553\u256b\u256a\u2518\u250c\u2588\u2584\u258c\u2590\u2580" +
  "\u03b1\u00df\u0393\u03c0\u03a3\u03c3\u00b5\u03c4\u03a6\u0398\u03a9\u03b4\u221e\u03c6\u03b5\u2229" +
  "\u2261\u00b1\u2265\u2264\u2320\u2321\u00f7\u2248\u00b0\u2219\u00b7\u221a\u207f\u00b2\u25a0\u00a0";

/**
 * Characters code page 437 lacks but receipts meet often (currency signs, typographic
 * quotes and dashes), each replaced wherever it occurs before the text is encoded.
 * Every replacement is plain ASCII, so no pair feeds a later one and the order is moot.
 */
export const CHAR_REPLACEMENTS: ReadonlyArray<readonly [string, string]> = Object.freeze([
  Object.freeze(["\u20b9", "Rs."] as const),
  Object.freeze(["\u20ac", "EUR"] as const),
  Object.freeze(["\u2018", "'"] as const),
  Object.freeze(["\u2019", "'"] as const),
  Object.freeze(["\u201c", '"'] as const),
  Object.freeze(["\u201d", '"'] as const),
  Object.freeze(["\u2013", "-"] as const),
  Object.freeze(["\u2014", "-"] as const),
  Object.freeze(["\u2026", "..."] as const),
  Object.freeze(["\u00a0", " "] as const),
  Object.freeze(["\t", " "] as const),
]);

const REPLACEMENT_OF = new Map<string, string>(CHAR_REPLACEMENTS);
const REPLACEABLE = new RegExp(
  "[" + CHAR_REPLACEMENTS.map(([from]) => "\\u" + from.charCodeAt(0).toString(16).padStart(4, "0")).join("") + "]",
  "g",
);

/**
 * The text as the printer will show it, with every `CHAR_REPLACEMENTS` pair applied, so
 * its length is the number of columns it takes (₹12.00 takes 7 columns as Rs.12.00).
 */
export function applyCharReplacements(text: string): string {
  // Amounts are mostly plain ASCII: look before paying for a regular expression.
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit >= 0x80 || unit === 0x09) return text.replace(REPLACEABLE, (found) => REPLACEMENT_OF.get(found) ?? found);
  }
  return text;
}

const QUESTION_MARK = 0x3f;
const LINE_FEED = 0x0a;

// One byte per UTF-16 unit for every character that encodes to a single byte; 0 marks
// a unit that needs a closer look (a multi-byte replacement, a surrogate, or "?").
// Built once at load, before any text is encoded, and never changed afterwards.
const SINGLE_BYTE = new Uint8Array(0x10000);
// Replacements longer than one byte, by UTF-16 unit.
const MULTI_BYTE = new Map<number, Uint8Array>();

SINGLE_BYTE[LINE_FEED] = LINE_FEED;
for (let code = 0x20; code <= 0x7e; code++) SINGLE_BYTE[code] = code;
for (let i = 0; i < CP437_UPPER_HALF.length; i++) SINGLE_BYTE[CP437_UPPER_HALF.charCodeAt(i)] = 0x80 + i;
// Replacements go in last so that they win over the table (the no-break space is in both).
for (const [from, to] of CHAR_REPLACEMENTS) {
  const bytes = Uint8Array.from(to, (ch) => ch.charCodeAt(0));
  const unit = from.charCodeAt(0);
  if (bytes.length === 1) SINGLE_BYTE[unit] = bytes[0] ?? QUESTION_MARK;
  else MULTI_BYTE.set(unit, bytes);
}

function isHighSurrogate(unit: number): boolean {
  return unit >= 0xd800 && unit <= 0xdbff;
}

function isLowSurrogate(unit: number): boolean {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

/** The text a value prints as: nothing for null or undefined, else its string form. */
export function toPrintableText(value: unknown): string {
  if (value === null || value === undefined) return "";
  return typeof value === "string" ? value : String(value);
}

/** Number of bytes `encodeCp437Into` writes for the text. */
export function cp437Length(text: string): number {
  let length = 0;
  const end = text.length;
  for (let i = 0; i < end; i++) {
    const unit = text.charCodeAt(i);
    if (SINGLE_BYTE[unit] !== 0) {
      length += 1;
      continue;
    }
    const replacement = MULTI_BYTE.get(unit);
    if (replacement) {
      length += replacement.length;
      continue;
    }
    // A surrogate pair is one character outside the BMP and prints as a single "?".
    if (isHighSurrogate(unit) && i + 1 < end && isLowSurrogate(text.charCodeAt(i + 1))) i++;
    length += 1;
  }
  return length;
}

/** Writes the code page 437 bytes of the text at `offset`; answers the offset after them. */
export function encodeCp437Into(text: string, target: Uint8Array, offset: number): number {
  let at = offset;
  const end = text.length;
  for (let i = 0; i < end; i++) {
    const unit = text.charCodeAt(i);
    const single = SINGLE_BYTE[unit] ?? 0;
    if (single !== 0) {
      target[at++] = single;
      continue;
    }
    const replacement = MULTI_BYTE.get(unit);
    if (replacement) {
      target.set(replacement, at);
      at += replacement.length;
      continue;
    }
    if (isHighSurrogate(unit) && i + 1 < end && isLowSurrogate(text.charCodeAt(i + 1))) i++;
    target[at++] = QUESTION_MARK;
  }
  return at;
}

/**
 * Encodes a value as code page 437 bytes. Null or undefined give no bytes, other values
 * their string form. Line feed, printable ASCII and the table's characters print as
 * themselves; every other character (controls, emoji, scripts the page lacks) is one "?".
 */
export function encodeCp437(value: unknown): Uint8Array {
  const text = toPrintableText(value);
  const bytes = new Uint8Array(cp437Length(text));
  encodeCp437Into(text, bytes, 0);
  return bytes;
}
