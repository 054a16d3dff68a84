import { describe, expect, it } from "vitest";
import { DRAWER_KICK, ESC_POS, EscPosBuilder, appendCode128, appendQrCode, bytesToBase64 } from "./escpos";

const hex = (bytes: Uint8Array): string => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join(" ");

describe("EscPosBuilder", () => {
  it.each([
    ["empty builder", (b: EscPosBuilder) => b, ""],
    ["newline(3)", (b: EscPosBuilder) => b.newline(3), "0a 0a 0a"],
    ["newline()", (b: EscPosBuilder) => b.newline(), "0a"],
    ["newline(0)", (b: EscPosBuilder) => b.newline(0), ""],
    ["line without text", (b: EscPosBuilder) => b.line(), "0a"],
    ["line with null", (b: EscPosBuilder) => b.line(null), "0a"],
    ["text of a number", (b: EscPosBuilder) => b.text(0), "30"],
  ])("%s", (_case, fill, expected) => {
    expect(hex(fill(new EscPosBuilder()).toUint8Array())).toBe(expected);
  });

  it("joins raw, encoded and multi-byte pieces in the order they were appended", () => {
    const big = new Uint8Array(40).fill(0x41);
    const bytes = new EscPosBuilder()
      .raw(ESC_POS.INIT)
      .text("\u20ac\u00e9")
      .raw(big)
      .line("\u{1f600}")
      .raw(DRAWER_KICK)
      .toUint8Array();
    expect(hex(bytes)).toBe(["1b 40", "45 55 52 82", hex(big), "3f 0a", "1b 70 00 19 fa"].join(" "));
  });

  it("never changes a stream once taken, whatever builders run before or after", () => {
    const first = new EscPosBuilder().line("first");
    const firstBytes = first.toUint8Array();
    const halfDone = new EscPosBuilder().text("abandoned halfway"); // never taken
    const taken = first.toUint8Array();
    new EscPosBuilder().raw([0x7a, 0x7a]).toUint8Array();
    const again = first.line("more").toUint8Array();
    const third = new EscPosBuilder().text("x".repeat(5000)).toUint8Array();
    const fourth = new EscPosBuilder().line("fourth").toUint8Array();
    halfDone.text("!");

    expect(hex(firstBytes)).toBe("66 69 72 73 74 0a");
    expect(hex(taken)).toBe("66 69 72 73 74 0a");
    expect(hex(again)).toBe("66 69 72 73 74 0a 6d 6f 72 65 0a");
    expect(third.length).toBe(5000);
    expect(third.every((b) => b === 0x78)).toBe(true);
    expect(hex(fourth)).toBe("66 6f 75 72 74 68 0a");
    expect(hex(halfDone.toUint8Array())).toBe(hex(new TextEncoder().encode("abandoned halfway!")));
  });
});

describe("appendCode128", () => {
  it("writes a centred code set B barcode with its length and the text below", () => {
    const bytes = appendCode128(new EscPosBuilder(), "INV-2025-00042").toUint8Array();
    expect(hex(bytes)).toBe(
      "1b 61 01 1d 68 50 1d 77 02 1d 48 02 1d 66 00 1d 6b 49 10 7b 42 " +
        "49 4e 56 2d 32 30 32 35 2d 30 30 30 34 32 0a",
    );
  });

  it("accepts 253 characters and refuses more instead of wrapping the length byte", () => {
    const fits = appendCode128(new EscPosBuilder(), "9".repeat(253)).toUint8Array();
    expect(fits[18]).toBe(255);
    expect(fits.length).toBe(19 + 255 + 1);
    expect(() => appendCode128(new EscPosBuilder(), "9".repeat(254))).toThrow(RangeError);
  });
});

describe("appendQrCode", () => {
  const data = "https://pos.example/pay/abc12"; // 29 bytes

  it("writes model 2, module size, level M, the stored data and the print command", () => {
    const bytes = appendQrCode(new EscPosBuilder(), data).toUint8Array();
    const stored = Array.from(data, (c) => c.charCodeAt(0).toString(16).padStart(2, "0")).join(" ");
    expect(hex(bytes)).toBe(
      [
        "1b 61 01",
        "1d 28 6b 04 00 31 41 32 00",
        "1d 28 6b 03 00 31 43 05",
        "1d 28 6b 03 00 31 45 31",
        "1d 28 6b 20 00 31 50 30 " + stored,
        "1d 28 6b 03 00 31 51 30",
        "0a",
      ].join(" "),
    );
  });

  it("takes another module size and counts long data in two length bytes", () => {
    const long = "x".repeat(300);
    const bytes = appendQrCode(new EscPosBuilder(), long, 8).toUint8Array();
    expect(bytes[3 + 9 + 7]).toBe(8);
    const store = 3 + 9 + 8 + 8;
    expect(hex(bytes.subarray(store, store + 8))).toBe("1d 28 6b 2f 01 31 50 30"); // 303 = 0x012f
  });
});

describe("bytesToBase64", () => {
  it.each([
    ["drawer pulse", DRAWER_KICK, "G3AAGfo="],
    ["empty", new Uint8Array(0), ""],
    ["one byte", [0xff], "/w=="],
    ["two bytes", new Uint8Array([0xfb, 0xff]), "+/8="],
  ])("%s", (_case, bytes, expected) => {
    expect(bytesToBase64(bytes)).toBe(expected);
  });

  it("gives the same text as one pass over the whole array when it spans several slices", () => {
    const bytes = new Uint8Array(100_003);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7 + (i >> 8)) & 0xff;
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
  });

  it("matches Node's base64 for every tail length, before and after a longer stream", () => {
    let seed = 12345;
    const random = (length: number): Uint8Array =>
      Uint8Array.from({ length }, () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24);
    const short = Array.from({ length: 71 }, (_, length) => random(length));
    const long = random(9000);
    for (const bytes of [...short, long, ...short]) {
      expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
    }
  });
});
