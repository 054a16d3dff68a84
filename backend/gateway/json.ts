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

/**
 * The number of elements of each array that is a member of the top-level object of
 * `text`, by its member name as written (of a repeated name the last counts, as with
 * JSON.parse), found without parsing: one pass over the characters, for refusing an
 * oversized list before paying for parsing it. Text that is not a JSON object answers
 * whatever its characters suggest; parsing it afterwards judges it.
 */
export function topLevelArrayLengths(text: string): Map<string, number> {
  const lengths = new Map<string, number>();
  let depth = 0;
  let inString = false;
  let nameStart = -1;
  // At depth 1: whether the next string is a member name, the last name read, and
  // whether a colon came after it (so that a list opened next is that member's value).
  let expectName = false;
  let name: string | null = null;
  let afterColon = false;
  // The member whose list is being counted (at depth 2), its commas and whether it has an element.
  let counting: string | null = null;
  let commas = 0;
  let hasElement = false;
  for (let index = 0; index < text.length; index += 1) {
    const char = text.charCodeAt(index);
    if (inString) {
      if (char === 0x5c) index += 1; // backslash: skip the escaped character
      else if (char === 0x22) {
        inString = false;
        if (nameStart >= 0) name = text.slice(nameStart, index);
        nameStart = -1;
      }
      continue;
    }
    if (char === 0x20 || char === 0x0a || char === 0x0d || char === 0x09) continue;
    // A member whose value is not a list replaces one of the same name that was.
    if (afterColon && depth === 1 && char !== 0x5b && name !== null) lengths.delete(name);
    if (counting !== null && depth === 2) {
      if (char === 0x2c) {
        commas += 1;
        continue;
      }
      if (char !== 0x5d) hasElement = true;
    }
    if (char === 0x22) {
      inString = true;
      if (depth === 1 && expectName) {
        nameStart = index + 1;
        expectName = false;
      }
      afterColon = false;
    } else if (char === 0x7b || char === 0x5b) {
      depth += 1;
      if (depth === 1) expectName = char === 0x7b;
      else if (depth === 2 && char === 0x5b && afterColon && name !== null) {
        counting = name;
        commas = 0;
        hasElement = false;
      }
      afterColon = false;
    } else if (char === 0x7d || char === 0x5d) {
      if (depth === 2 && counting !== null) {
        lengths.set(counting, hasElement ? commas + 1 : 0);
        counting = null;
      }
      depth -= 1;
      afterColon = false;
    } else if (depth === 1 && char === 0x3a) {
      afterColon = true;
    } else if (depth === 1 && char === 0x2c) {
      expectName = true;
      afterColon = false;
    } else {
      afterColon = false;
    }
  }
  return lengths;
}
