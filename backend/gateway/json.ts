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
 * Whether a parsed document holds a number JSON.parse could not represent (it gives
 * ±Infinity for 1e999); JSON.stringify would write it back as null. `text` is the
 * document's source: only one with a long exponent or a very long run of digits can hold
 * such a number, so most documents are not walked at all.
 */
export function holdsUnrepresentableNumber(text: string, value: unknown): boolean {
  if (!/[eE]\+?\d{3}|\d{309}/.test(text)) return false;
  const walk = (item: unknown): boolean => {
    if (typeof item === "number") return !Number.isFinite(item);
    if (Array.isArray(item)) return item.some(walk);
    if (typeof item === "object" && item !== null) return Object.values(item).some(walk);
    return false;
  };
  return walk(value);
}
