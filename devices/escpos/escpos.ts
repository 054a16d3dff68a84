// ESC/POS command bytes, the byte builder, barcodes and the transport text of a stream.
// Everything here is a pure function of its arguments: no DOM, no network, no device.
import { cp437Length, encodeCp437Into, toPrintableText } from "./cp437";

/** Byte values of the fixed commands (ESC = 0x1B, GS = 0x1D). */
export const ESC_POS = Object.freeze({
  /** ESC @: clear the print buffer and reset every mode. */
  INIT: Object.freeze([0x1b, 0x40]),
  /** ESC t 0: character table PC437. */
  CODEPAGE_CP437: Object.freeze([0x1b, 0x74, 0x00]),
  ALIGN_LEFT: Object.freeze([0x1b, 0x61, 0x00]),
  ALIGN_CENTER: Object.freeze([0x1b, 0x61, 0x01]),
  BOLD_ON: Object.freeze([0x1b, 0x45, 0x01]),
  BOLD_OFF: Object.freeze([0x1b, 0x45, 0x00]),
  SIZE_NORMAL: Object.freeze([0x1d, 0x21, 0x00]),
  /** GS ! 17: double width and double height. */
  SIZE_DBL_BOTH: Object.freeze([0x1d, 0x21, 0x11]),
  /** GS V 65 16: feed 16 motion units past the cutter, then cut partially. */
  FEED_AND_PARTIAL_CUT: Object.freeze([0x1d, 0x56, 0x41, 0x10]),
} as const);

/** ESC p 0 25 250: drawer pulse on connector pin 2, 50 ms on and 500 ms off. */
export const DRAWER_KICK: readonly number[] = Object.freeze([0x1b, 0x70, 0x00, 0x19, 0xfa]);

export type ByteSource = ArrayLike<number>;

const LINE_FEED: readonly number[] = Object.freeze([0x0a]);

/**
 * Collects byte pieces in the order they are appended and joins them once, into an array
 * of the exact total length, when the stream is taken. Text pieces stay as text until
 * then and are encoded straight into that array, so a receipt costs one allocation of
 * bytes however many lines it has. A builder serves one layout and is then thrown away.
 */
export class EscPosBuilder {
  private readonly pieces: Array<string | ByteSource> = [];
  private byteLength = 0;

  /** Appends the bytes unchanged. They are read when the stream is taken. */
  raw(bytes: ByteSource): this {
    if (bytes.length > 0) {
      this.pieces.push(bytes);
      this.byteLength += bytes.length;
    }
    return this;
  }

  /** Appends the text in code page 437 (null and undefined append nothing). */
  text(value: unknown): this {
    const text = toPrintableText(value);
    if (text.length > 0) {
      this.pieces.push(text);
      this.byteLength += cp437Length(text);
    }
    return this;
  }

  /** Appends the text and a line feed; without a text only the line feed. */
  line(value?: unknown): this {
    return this.text(value).raw(LINE_FEED);
  }

  /** Appends `count` line feeds (0 appends nothing). */
  newline(count = 1): this {
    for (let i = 0; i < count; i++) this.raw(LINE_FEED);
    return this;
  }

  /** Every piece in order, in one new array. */
  toUint8Array(): Uint8Array {
    const out = new Uint8Array(this.byteLength);
    let at = 0;
    for (const piece of this.pieces) {
      if (typeof piece === "string") {
        at = encodeCp437Into(piece, out, at);
      } else if (piece.length < 16) {
        // Command pieces are a few bytes long; a plain loop beats set() for them.
        for (let i = 0; i < piece.length; i++) out[at++] = piece[i] ?? 0;
      } else {
        out.set(piece, at);
        at += piece.length;
      }
    }
    return out;
  }
}

/** The one-byte length field of GS k 73 caps the data ("{B" plus the text) at 255 bytes. */
export const CODE128_MAX_DATA_BYTES = 255;
/** GS ( k counts the data plus 3 in two bytes. */
export const QR_MAX_DATA_BYTES = 0xffff - 3;

/**
 * Appends a centred CODE128 barcode (code set B, 80 dots high, module width 2) with its
 * readable text below it in font A, then a line feed. The alignment stays centred.
 * Throws a RangeError when the text does not fit the one-byte length field, since a
 * wrapped length would make the printer read the rest of the stream as barcode data.
 */
export function appendCode128(builder: EscPosBuilder, text: string): EscPosBuilder {
  const data = "{B" + toPrintableText(text);
  const length = cp437Length(data);
  if (length > CODE128_MAX_DATA_BYTES) {
    throw new RangeError(`CODE128 text is too long: ${length - 2} bytes, at most ${CODE128_MAX_DATA_BYTES - 2}`);
  }
  return builder
    .raw(ESC_POS.ALIGN_CENTER)
    .raw([0x1d, 0x68, 80, 0x1d, 0x77, 2, 0x1d, 0x48, 2, 0x1d, 0x66, 0, 0x1d, 0x6b, 73, length])
    .text(data)
    .newline();
}

/**
 * Appends a centred QR code (model 2, error correction M, the given module size) of the
 * data, then a line feed. The alignment stays centred. Throws a RangeError when the data
 * does not fit the two-byte length field; the printer's own capacity is smaller and is
 * not checked here.
 */
export function appendQrCode(builder: EscPosBuilder, data: string, moduleSize = 5): EscPosBuilder {
  const text = toPrintableText(data);
  const stored = cp437Length(text) + 3;
  if (stored > 0xffff) {
    throw new RangeError(`QR data is too long: ${stored - 3} bytes, at most ${QR_MAX_DATA_BYTES}`);
  }
  return builder
    .raw(ESC_POS.ALIGN_CENTER)
    .raw([0x1d, 0x28, 0x6b, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00])
    .raw([0x1d, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x43, moduleSize & 0xff])
    .raw([0x1d, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x45, 0x31])
    .raw([0x1d, 0x28, 0x6b, stored & 0xff, stored >> 8, 0x31, 0x50, 0x30])
    .text(text)
    .raw([0x1d, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x51, 0x30])
    .newline();
}

// String.fromCharCode takes its bytes as call arguments, and engines cap how many a call
// may have, so large streams are turned into text a slice at a time.
const BASE64_SLICE = 32768;

/** Standard base64 (RFC 4648, "=" padding, no line breaks) of the whole byte array. */
export function bytesToBase64(bytes: ByteSource): string {
  const view = bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes);
  let binary = "";
  for (let start = 0; start < view.length; start += BASE64_SLICE) {
    binary += String.fromCharCode.apply(null, view.subarray(start, start + BASE64_SLICE) as unknown as number[]);
  }
  return btoa(binary);
}
