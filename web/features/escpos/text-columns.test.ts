import { describe, expect, it } from "vitest";
import { padColumns, receiptColumns, wrapText } from "./text-columns";

describe("receiptColumns", () => {
  it.each([
    [58, 32],
    ["58", 32],
    [" 58 ", 32],
    [80, 48],
    [57, 48],
    ["80", 48],
    ["58mm", 48],
    ["", 48],
    [null, 48],
    [undefined, 48],
  ])("%j gives %i", (width, columns) => {
    expect(receiptColumns(width)).toBe(columns);
  });
});

describe("padColumns", () => {
  it.each([
    ["both fit", "Item", "Total", 32, "Item" + " ".repeat(23) + "Total"],
    ["left cut to keep one space", "Inv: INV-2025-00042", "05/03/25 14:07", 32, "Inv: INV-2025-000 05/03/25 14:07"],
    ["right alone when too long", "Left", "R".repeat(40), 32, "R".repeat(40)],
    ["right exactly the width", "Left", "R".repeat(32), 32, "R".repeat(32)],
    ["right one short of the width", "Left", "R".repeat(31), 32, " " + "R".repeat(31)],
    ["empty left right-aligns", "", "TOTAL: $1.00", 20, "        TOTAL: $1.00"],
    ["missing texts", null, undefined, 4, "    "],
    ["quantity cut beside the amount", "125", "$1,234.50", 12, "12 $1,234.50"],
    ["no quantity beside a long amount", "7", "$12,345.678", 12, " $12,345.678"],
  ])("%s", (_case, left, right, width, expected) => {
    expect(padColumns(left, right, width)).toBe(expected);
  });
});

describe("wrapText", () => {
  it.each([
    ["line break is not kept", "Thank you for your visit!\nPlease come again.", 32, ["Thank you for your visit! Please", "come again."]],
    ["long word cut into pieces", "a".repeat(42), 20, ["a".repeat(20), "a".repeat(20), "aa"]],
    ["long word after a short one", "ab " + "c".repeat(5), 4, ["ab", "cccc", "c"]],
    ["word exactly the width", "abcd ef", 4, ["abcd", "ef"]],
    ["runs of mixed white space", "\t a\u00a0\u2003b\u3000\ufeff c  ", 10, ["a b c"]],
    ["fits as it is, exactly the width", "ab cd", 5, ["ab cd"]],
    ["spaces around the text", " ab cd ", 5, ["ab cd"]],
    ["double space inside", "ab  cd", 5, ["ab cd"]],
    ["only spaces", "   ", 32, [""]],
    ["empty", "", 32, [""]],
    ["missing", null, 32, [""]],
  ])("%s", (_case, text, width, expected) => {
    expect(wrapText(text, width)).toEqual(expected);
  });

  it("splits at exactly the white space of JavaScript's \\s, across the whole BMP", () => {
    const differing: string[] = [];
    for (let unit = 0; unit <= 0xffff; unit++) {
      const ch = String.fromCharCode(unit);
      const split = wrapText("a" + ch + "b", 10).length === 1 && wrapText("a" + ch + "b", 10)[0] === "a b";
      if (split !== /\s/.test(ch)) differing.push(unit.toString(16));
    }
    expect(differing).toEqual([]);
  });

  it("agrees with the plain split-and-join wrap on random texts", () => {
    // The straightforward form of the algorithm, to hold the quicker one to.
    const plainWrap = (text: string, width: number): string[] => {
      const lines: string[] = [];
      let current = "";
      for (const found of text.split(/\s+/)) {
        if (found === "") continue;
        let word = found;
        while (word.length > width) {
          if (current !== "") lines.push(current);
          current = "";
          lines.push(word.slice(0, width));
          word = word.slice(width);
        }
        if (current === "") current = word;
        else if (current.length + 1 + word.length <= width) current += " " + word;
        else {
          lines.push(current);
          current = word;
        }
      }
      if (current !== "") lines.push(current);
      return lines.length > 0 ? lines : [""];
    };
    const pieces = ["a", "b", "cd", "xyz", " ", " ", "  ", "\n", "\t", "\u00a0"];
    let seed = 7;
    const next = (limit: number): number => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return Math.floor((seed / 2147483648) * limit);
    };
    const differing: string[] = [];
    for (let i = 0; i < 20000; i++) {
      let text = "";
      for (let k = next(24); k > 0; k--) text += pieces[next(pieces.length)];
      const width = 1 + next(8);
      if (JSON.stringify(wrapText(text, width)) !== JSON.stringify(plainWrap(text, width))) {
        differing.push(`${JSON.stringify(text)} @${width}`);
      }
    }
    expect(differing).toEqual([]);
  });
});
