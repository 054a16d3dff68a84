// Column arithmetic of a receipt line. Lengths are UTF-16 code units of the text as given,
// before any replacement or encoding.

/** 32 columns for 58 mm paper (the number 58 or a text that reads as 58), else 48. */
export function receiptColumns(paperWidth: unknown): number {
  return isFiftyEight(paperWidth) ? 32 : 48;
}

/** True for the number 58 and for a text whose numeric value is 58. */
export function isFiftyEight(paperWidth: unknown): boolean {
  if (typeof paperWidth === "number") return paperWidth === 58;
  if (typeof paperWidth === "string") return paperWidth.trim() !== "" && Number(paperWidth) === 58;
  return false;
}

/**
 * How a left text and a right text of `rightLength` columns share one line of `width`
 * columns: the part of the left text that is kept and the spaces before the right text.
 */
export function fitColumns(left: string, rightLength: number, width: number): { head: string; gap: number } {
  const room = Math.max(1, width - rightLength);
  const head = left.length > room - 1 ? left.slice(0, Math.max(0, room - 1)) : left;
  return { head, gap: Math.max(0, width - head.length - rightLength) };
}

/**
 * A left text and a right-aligned text on one line of `width` columns, with at least one
 * space between them. The left text is cut to make room; the right text never is, so a
 * right text of `width` or more comes back alone and the printer wraps it.
 */
export function padColumns(left: string | null | undefined, right: string | null | undefined, width: number): string {
  const tail = right ?? "";
  const { head, gap } = fitColumns(left ?? "", tail.length, width);
  return head + " ".repeat(gap) + tail;
}

/**
 * The white space a receipt text is split at: space, tab, the line breaks, no-break
 * space, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF
 * (the same set as JavaScript's \s).
 */
function isWhiteSpace(unit: number): boolean {
  if (unit < 0x80) return unit === 0x20 || (unit >= 0x09 && unit <= 0x0d);
  return (
    unit === 0xa0 ||
    unit === 0x1680 ||
    (unit >= 0x2000 && unit <= 0x200a) ||
    unit === 0x2028 ||
    unit === 0x2029 ||
    unit === 0x202f ||
    unit === 0x205f ||
    unit === 0x3000 ||
    unit === 0xfeff
  );
}

// \S is everything outside the white space set above, and the engine's matcher checks a
// text for this shape quicker than a loop over its units.
const SINGLE_SPACED = /^\S+(?: \S+)*$/;

/**
 * True when the words of the text are parted by single spaces, with none before or after.
 * Most item names and receipt texts are, and such a text wraps at its spaces alone.
 */
function isSingleSpaced(text: string): boolean {
  return SINGLE_SPACED.test(text);
}

/**
 * `wrapText` of a single-spaced text: each line ends at the last space that keeps it
 * within the width, found by the engine's own search instead of word by word; a line
 * with no such space starts with a word longer than a line, whose first piece is cut off.
 */
function wrapSingleSpaced(text: string, width: number): string[] {
  const lines: string[] = [];
  let start = 0;
  while (text.length - start > width) {
    const cut = text.lastIndexOf(" ", start + width);
    if (cut > start) {
      lines.push(text.slice(start, cut));
      start = cut + 1;
    } else {
      lines.push(text.slice(start, start + width));
      start += width;
    }
  }
  lines.push(start === 0 ? text : text.slice(start));
  return lines;
}

/**
 * Words of the text in lines of at most `width` columns (width ≥ 1). Line breaks and runs
 * of white space are not kept; a word longer than a line is cut into line-sized pieces.
 * Never empty: a blank text gives one empty line.
 */
export function wrapText(text: string | null | undefined, width: number): string[] {
  const source = text ?? "";
  if (isSingleSpaced(source)) return source.length <= width ? [source] : wrapSingleSpaced(source, width);
  const lines: string[] = [];
  // The current line is kept as a range of the source while its words are parted by
  // single spaces there (the usual case, taken with one slice), else as built text.
  let rangeStart = -1;
  let rangeEnd = -1;
  let built = "";
  let length = 0;
  const finish = (): void => {
    if (length > 0) lines.push(rangeStart >= 0 ? source.slice(rangeStart, rangeEnd) : built);
    rangeStart = -1;
    built = "";
    length = 0;
  };
  const startWith = (from: number, to: number): void => {
    rangeStart = from;
    rangeEnd = to;
    length = to - from;
  };

  let at = 0;
  const end = source.length;
  // Words are found by scanning rather than by splitting on a pattern: receipts wrap
  // several texts each, and the scan costs a fraction of a regular expression split.
  while (at < end) {
    while (at < end && isWhiteSpace(source.charCodeAt(at))) at++;
    if (at >= end) break;
    let wordStart = at;
    while (at < end && !isWhiteSpace(source.charCodeAt(at))) at++;
    while (at - wordStart > width) {
      finish();
      lines.push(source.slice(wordStart, wordStart + width));
      wordStart += width;
    }
    const wordLength = at - wordStart;
    if (length === 0) {
      startWith(wordStart, at);
    } else if (length + 1 + wordLength <= width) {
      if (rangeStart >= 0 && wordStart === rangeEnd + 1 && source.charCodeAt(rangeEnd) === 0x20) {
        rangeEnd = at;
      } else {
        built = (rangeStart >= 0 ? source.slice(rangeStart, rangeEnd) : built) + " " + source.slice(wordStart, at);
        rangeStart = -1;
      }
      length += 1 + wordLength;
    } else {
      finish();
      startWith(wordStart, at);
    }
  }
  finish();
  if (lines.length === 0) lines.push("");
  return lines;
}
