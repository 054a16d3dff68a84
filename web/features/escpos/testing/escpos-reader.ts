// Test support: reads an ESC/POS stream back into what the printer would do with it, so
// layout tests can compare printed lines instead of byte soup. It knows exactly the
// commands our layouts write and throws on any other byte sequence, so a stray or
// malformed command fails the test instead of being skipped. The line feed that ends a
// barcode or a QR code belongs to the symbol (it moves the paper past it) and is not
// reported as an empty text line.
import { CP437_UPPER_HALF } from "@/features/escpos/cp437";

export type Align = "left" | "center";

export interface PrintedLine {
  text: string;
  align: Align;
  bold: boolean;
  double: boolean;
}

export type PrintEvent =
  | { kind: "line"; line: PrintedLine }
  | { kind: "barcode"; data: string; align: Align }
  | { kind: "qr"; data: string; moduleSize: number; align: Align }
  | { kind: "cut" }
  | { kind: "drawer" };

export interface ReadStream {
  events: PrintEvent[];
  /** Printed text lines, in order. */
  lines: string[];
  /** Printed lines with the modes in force when each was fed. */
  printed: PrintedLine[];
  /** Text left in the buffer after the last line feed (never printed). */
  pending: string;
}

function charOf(byte: number): string {
  if (byte >= 0x80) return CP437_UPPER_HALF.charAt(byte - 0x80);
  if (byte >= 0x20 && byte <= 0x7e) return String.fromCharCode(byte);
  throw new Error(`unexpected control byte 0x${byte.toString(16)}`);
}

function expectBytes(bytes: Uint8Array, at: number, expected: number[], what: string): void {
  for (let i = 0; i < expected.length; i++) {
    if (bytes[at + i] !== expected[i]) {
      const got = Array.from(bytes.subarray(at, at + expected.length), (b) => b.toString(16).padStart(2, "0"));
      throw new Error(`malformed ${what} at ${at}: ${got.join(" ")}`);
    }
  }
}

export function readEscPos(bytes: Uint8Array): ReadStream {
  const events: PrintEvent[] = [];
  let align: Align = "left";
  let bold = false;
  let double = false;
  let text = "";
  let moduleSizeSeen = -1;
  let symbolEnded = false;
  let i = 0;
  const byteAt = (at: number): number => {
    const value = bytes[at];
    if (value === undefined) throw new Error(`stream ends inside a command at ${at}`);
    return value;
  };

  while (i < bytes.length) {
    const b = byteAt(i);
    const afterSymbol = symbolEnded;
    symbolEnded = false;
    if (b === 0x0a && afterSymbol && text === "") {
      i += 1;
    } else if (b === 0x0a) {
      events.push({ kind: "line", line: { text, align, bold, double } });
      text = "";
      i += 1;
    } else if (b === 0x1b) {
      const command = byteAt(i + 1);
      if (command === 0x40) {
        align = "left";
        bold = false;
        double = false;
        i += 2;
      } else if (command === 0x74) {
        if (byteAt(i + 2) !== 0) throw new Error("only code table 0 is expected");
        i += 3;
      } else if (command === 0x61) {
        align = byteAt(i + 2) === 1 ? "center" : "left";
        i += 3;
      } else if (command === 0x45) {
        bold = byteAt(i + 2) === 1;
        i += 3;
      } else if (command === 0x70) {
        expectBytes(bytes, i, [0x1b, 0x70, 0x00, 0x19, 0xfa], "drawer pulse");
        events.push({ kind: "drawer" });
        i += 5;
      } else {
        throw new Error(`unknown ESC command 0x${command.toString(16)} at ${i}`);
      }
    } else if (b === 0x1d) {
      const command = byteAt(i + 1);
      if (command === 0x21) {
        const size = byteAt(i + 2);
        if (size !== 0 && size !== 0x11) throw new Error(`unexpected size ${size}`);
        double = size === 0x11;
        i += 3;
      } else if (command === 0x56) {
        expectBytes(bytes, i, [0x1d, 0x56, 0x41, 0x10], "cut");
        events.push({ kind: "cut" });
        i += 4;
      } else if (command === 0x68 || command === 0x77 || command === 0x48 || command === 0x66) {
        i += 3; // barcode height, module width, readable text position, its font
      } else if (command === 0x6b) {
        if (byteAt(i + 2) !== 73) throw new Error("only CODE128 barcodes are expected");
        const n = byteAt(i + 3);
        let data = "";
        for (let k = 0; k < n; k++) data += charOf(byteAt(i + 4 + k));
        events.push({ kind: "barcode", data, align });
        symbolEnded = true;
        i += 4 + n;
      } else if (command === 0x28) {
        if (byteAt(i + 2) !== 0x6b) throw new Error("only GS ( k is expected");
        const length = byteAt(i + 3) + 256 * byteAt(i + 4);
        const cn = byteAt(i + 5);
        const fn = byteAt(i + 6);
        if (cn !== 0x31) throw new Error("only QR (cn 49) is expected");
        if (fn === 0x50) {
          let data = "";
          for (let k = 0; k < length - 3; k++) data += charOf(byteAt(i + 8 + k));
          events.push({ kind: "qr", data, moduleSize: -1, align });
        } else if (fn === 0x43) {
          moduleSizeSeen = byteAt(i + 7);
        } else if (fn === 0x51) {
          const last = events[events.length - 1];
          if (last?.kind !== "qr") throw new Error("QR print without stored data");
          last.moduleSize = moduleSizeSeen;
          symbolEnded = true;
        }
        i += 5 + length;
      } else {
        throw new Error(`unknown GS command 0x${command.toString(16)} at ${i}`);
      }
    } else {
      text += charOf(b);
      i += 1;
    }
  }

  const printed = events.flatMap((e) => (e.kind === "line" ? [e.line] : []));
  return { events, printed, lines: printed.map((l) => l.text), pending: text };
}
