// Column arithmetic of a receipt line. Lengths are UTF-16 code units of the text as given.

/** 32 columns for 58 mm paper (the number or the text 58), 48 for anything else. */
export function receiptColumns(_paperWidth: unknown): number {
  throw new Error("not implemented");
}

/** A left text and a right-aligned text on one line of `width` columns. */
export function padColumns(_left: string | null | undefined, _right: string | null | undefined, _width: number): string {
  throw new Error("not implemented");
}

/** Word-wraps a text to lines of at most `width` columns; never answers an empty list. */
export function wrapText(_text: string | null | undefined, _width: number): string[] {
  throw new Error("not implemented");
}
