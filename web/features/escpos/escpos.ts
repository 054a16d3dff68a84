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

const LINE_FEED = 0x0a;
const SPACE = 0x20;
/** No UTF-16 unit encodes to more bytes than this (₹ → "Rs.", … → "..."). */
const MAX_BYTES_PER_UNIT = 3;
/** Buffers larger than this are not kept for the next builder. */
const MAX_KEPT_BUFFER = 1 << 20;

// One working buffer is handed from builder to builder, so a till printing receipt after
// receipt allocates only each finished stream. A builder owns the buffer from the moment
// it is made until its bytes are taken; one made while the buffer is out (a layout that
// failed halfway never gives it back) starts its own and hands that on instead.
let spareBuffer: Uint8Array | null = new Uint8Array(4096);

/**
 * Collects a stream's bytes in the order they are appended and copies them once, into an
 * array of exactly their length, when the stream is taken: appending never reallocates
 * the result, and a receipt costs one allocation however many lines it has. A builder
 * serves one layout and is then thrown away.
 */
export class EscPosBuilder {
  private buffer: Uint8Array;
  private length = 0;
  /** False while `buffer` is an array already handed to a caller. */
  private ownsBuffer = true;

  constructor() {
    if (spareBuffer !== null) {
      this.buffer = spareBuffer;
      spareBuffer = null;
    } else {
      this.buffer = new Uint8Array(1024);
    }
  }

  private reserve(extra: number): Uint8Array {
    const needed = this.length + extra;
    if (needed > this.buffer.length) {
      const grown = new Uint8Array(Math.max(needed, this.buffer.length * 2));
      grown.set(this.buffer.subarray(0, this.length));
      this.buffer = grown;
      this.ownsBuffer = true;
    }
    return this.buffer;
  }

  /** Appends the bytes unchanged (each value taken modulo 256, as a byte array stores it). */
  raw(bytes: ByteSource): this {
    const count = bytes.length;
    const buffer = this.reserve(count);
    let at = this.length;
    for (let i = 0; i < count; i++) buffer[at++] = bytes[i] ?? 0;
    this.length = at;
    return this;
  }

  /** Appends the text in code page 437 (null and undefined append nothing). */
  text(value: unknown): this {
    const text = toPrintableText(value);
    if (text.length > 0) {
      this.length = encodeCp437Into(text, this.reserve(text.length * MAX_BYTES_PER_UNIT), this.length);
    }
    return this;
  }

  /** Appends the text and a line feed; without a text only the line feed. */
  line(value?: unknown): this {
    const text = toPrintableText(value);
    const buffer = this.reserve(text.length * MAX_BYTES_PER_UNIT + 1);
    const at = text.length > 0 ? encodeCp437Into(text, buffer, this.length) : this.length;
    buffer[at] = LINE_FEED;
    this.length = at + 1;
    return this;
  }

  /** Appends `count` spaces (0 or less appends nothing). */
  spaces(count: number): this {
    return this.repeatByte(SPACE, count);
  }

  /** Appends `count` line feeds (0 appends nothing). */
  newline(count = 1): this {
    return this.repeatByte(LINE_FEED, count);
  }

  private repeatByte(byte: number, count: number): this {
    const times = Math.max(0, Math.floor(count));
    const buffer = this.reserve(times);
    for (let i = 0; i < times; i++) buffer[this.length++] = byte;
    return this;
  }

  /** Every byte appended so far, in order, in one new array of exactly that length. */
  toUint8Array(): Uint8Array {
    const bytes = this.buffer.slice(0, this.length);
    // The builder carries on from the finished copy (it is full, so any later append
    // moves to a new buffer and never writes into it), and its working buffer can serve
    // the next builder.
    if (this.ownsBuffer && spareBuffer === null && this.buffer.length <= MAX_KEPT_BUFFER) spareBuffer = this.buffer;
    this.buffer = bytes;
    this.ownsBuffer = false;
    return bytes;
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

const BASE64_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const BASE64_DIGIT = Uint8Array.from(BASE64_ALPHABET, (ch) => ch.charCodeAt(0));
const PAD = 0x3d; // "="
// The two digits of every 12-bit value, laid out as two bytes in memory, so each three
// bytes of input cost two table reads and two 16-bit stores. Written through a byte view,
// the pairs come out in the right order on any byte order.
const BASE64_PAIRS = new Uint16Array(4096);
{
  const pairBytes = new Uint8Array(BASE64_PAIRS.buffer);
  for (let value = 0; value < 4096; value++) {
    pairBytes[2 * value] = BASE64_DIGIT[value >> 6] ?? PAD;
    pairBytes[2 * value + 1] = BASE64_DIGIT[value & 63] ?? PAD;
  }
}
// base64 is plain ASCII, and decoding ASCII bytes as UTF-8 is a straight copy in every
// engine: writing the digits as bytes and decoding them once beats building a binary
// string for btoa several times over on a receipt.
const asciiDecoder = new TextDecoder();
// The digits of one stream are written here and decoded at once, so only the text is new.
let base64Scratch = new Uint8Array(4096);
let base64Pairs = new Uint16Array(base64Scratch.buffer);

/** Standard base64 (RFC 4648, "=" padding, no line breaks) of the whole byte array. */
export function bytesToBase64(bytes: ByteSource): string {
  const view = bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes);
  const count = view.length;
  const textLength = Math.ceil(count / 3) * 4;
  if (base64Scratch.length < textLength) {
    base64Scratch = new Uint8Array(textLength);
    base64Pairs = new Uint16Array(base64Scratch.buffer);
  }
  const out = base64Scratch;
  const pairsOut = base64Pairs;
  const pairs = BASE64_PAIRS;
  const whole = count - (count % 3);
  let pair = 0;
  let i = 0;
  for (; i < whole; i += 3) {
    const group = ((view[i] ?? 0) << 16) | ((view[i + 1] ?? 0) << 8) | (view[i + 2] ?? 0);
    pairsOut[pair++] = pairs[group >>> 12] ?? 0;
    pairsOut[pair++] = pairs[group & 4095] ?? 0;
  }
  let at = 2 * pair;
  if (i < count) {
    const group = ((view[i] ?? 0) << 16) | (i + 1 < count ? (view[i + 1] ?? 0) << 8 : 0);
    out[at++] = BASE64_DIGIT[group >>> 18] ?? PAD;
    out[at++] = BASE64_DIGIT[(group >>> 12) & 63] ?? PAD;
    out[at++] = i + 1 < count ? (BASE64_DIGIT[(group >>> 6) & 63] ?? PAD) : PAD;
    out[at++] = PAD;
  }
  return asciiDecoder.decode(out.subarray(0, at));
}
