import { describe, expect, it } from "vitest";
import { CP437_UPPER_HALF, encodeCp437 } from "./cp437";

const hex = (bytes: Uint8Array): string => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join(" ");

describe("encodeCp437", () => {
  it.each([
    ["charset line", "Charset: \u00c4 \u00e9 \u00fc \u00df \u00a3 \u00a5 \u20ac", "43 68 61 72 73 65 74 3a 20 8e 20 82 20 81 20 e1 20 9c 20 9d 20 45 55 52"],
    ["typographic marks", "Caf\u00e9 \u2013 \u201cBest\u201d\u2026", "43 61 66 82 20 2d 20 22 42 65 73 74 22 2e 2e 2e"],
    ["rupee amount", "\u20b91,234.50", "52 73 2e 31 2c 32 33 34 2e 35 30"],
    ["no-break space after a code", "AED\u00a01.00", "41 45 44 20 31 2e 30 30"],
    ["single quotes, em dash, tab", "\u2018a\u2019\u2014\tb", "27 61 27 2d 20 62"],
    ["emoji is one character", "\u{1f600}x", "3f 78"],
    ["lone surrogates", "\ud800a\udc00", "3f 61 3f"],
    ["controls other than line feed", "a\x1bb\rc\nd\x7f", "61 3f 62 3f 63 0a 64 3f"],
    ["characters code page 437 lacks", "\u2192\u4e2d\u0141", "3f 3f 3f"],
    ["telling table rows", "\u20a7\u00b5\u2219\u00b7", "9e e6 f9 fa"],
  ])("%s", (_case, text, expected) => {
    expect(hex(encodeCp437(text))).toBe(expected);
  });

  it.each([
    [null, ""],
    [undefined, ""],
    [0, "30"],
    [12.5, "31 32 2e 35"],
    [false, "66 61 6c 73 65"],
  ])("turns %j into its text first", (value, expected) => {
    expect(hex(encodeCp437(value))).toBe(expected);
  });

  it("writes every table character as its byte, and never byte 255", () => {
    const bytes = encodeCp437(CP437_UPPER_HALF);
    const expected = Array.from({ length: 128 }, (_, i) => 0x80 + i);
    expected[127] = 0x20; // the no-break space prints as a plain space
    expect(Array.from(bytes)).toEqual(expected);
  });
});
