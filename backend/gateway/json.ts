// JSON texts from callers. Nesting is limited before the text is parsed: a document
// nested thousands deep overflows the stack of whatever walks it later (JSON.stringify,
// the database's jsonb parser, the embedded database's own stack).

/** The deepest nesting of arrays and objects a request may carry. */
export const MAX_JSON_DEPTH = 100;

export class JsonTooDeep extends Error {
  constructor() {
    super(`JSON is nested more than ${MAX_JSON_DEPTH} levels deep`);
  }
}

/** Whether `text` opens more than `limit` arrays or objects inside each other (strings skipped). */
export function nestedDeeperThan(text: string, limit: number): boolean {
  let depth = 0;
  let inString = false;
  for (let index = 0; index < text.length; index += 1) {
    const char = text.charCodeAt(index);
    if (inString) {
      if (char === 0x5c) index += 1; // backslash: skip the escaped character
      else if (char === 0x22) inString = false;
    } else if (char === 0x22) {
      inString = true;
    } else if (char === 0x5b || char === 0x7b) {
      depth += 1;
      if (depth > limit) return true;
    } else if (char === 0x5d || char === 0x7d) {
      depth -= 1;
    }
  }
  return false;
}

/** JSON.parse with the nesting limit: throws JsonTooDeep, or SyntaxError for text that is not JSON. */
export function parseJson(text: string): unknown {
  if (nestedDeeperThan(text, MAX_JSON_DEPTH)) throw new JsonTooDeep();
  return JSON.parse(text);
}

/**
 * Whether a parsed document holds a number JSON.parse could not represent: it gives
 * ±Infinity for any number beyond a double, however it is written (1e999, or a 1 and
 * 309 digits more), and JSON.stringify would write that back as null. One walk over
 * the parsed value, so linear in the document; its depth is bounded before parsing.
 */
export function holdsNonFiniteNumber(value: unknown): boolean {
  if (typeof value === "number") return !Number.isFinite(value);
  if (typeof value !== "object" || value === null) return false;
  if (Array.isArray(value)) {
    for (let index = 0; index < value.length; index += 1) if (holdsNonFiniteNumber(value[index])) return true;
    return false;
  }
  for (const item of Object.values(value)) if (holdsNonFiniteNumber(item)) return true;
  return false;
}
