// ESC/POS command bytes, the byte builder, barcodes and the transport text of a stream.
// Everything here is a pure function of its arguments: no DOM, no network, no device.

/** Byte values of the fixed commands (ESC = 0x1B, GS = 0x1D). */
export const ESC_POS = Object.freeze({
  INIT: Object.freeze([0x1b, 0x40]),
  CODEPAGE_CP437: Object.freeze([0x1b, 0x74, 0x00]),
  ALIGN_LEFT: Object.freeze([0x1b, 0x61, 0x00]),
  ALIGN_CENTER: Object.freeze([0x1b, 0x61, 0x01]),
  BOLD_ON: Object.freeze([0x1b, 0x45, 0x01]),
  BOLD_OFF: Object.freeze([0x1b, 0x45, 0x00]),
  SIZE_NORMAL: Object.freeze([0x1d, 0x21, 0x00]),
  SIZE_DBL_BOTH: Object.freeze([0x1d, 0x21, 0x11]),
  FEED_AND_PARTIAL_CUT: Object.freeze([0x1d, 0x56, 0x41, 0x10]),
} as const);

/** Drawer pulse on connector pin 2: 50 ms on, 500 ms off. Sent after the cut or on its own. */
export const DRAWER_KICK: readonly number[] = Object.freeze([0x1b, 0x70, 0x00, 0x19, 0xfa]);

export type ByteSource = ArrayLike<number>;

/** Collects byte pieces in order and joins them once, when the stream is taken. */
export class EscPosBuilder {
  raw(_bytes: ByteSource): this {
    throw new Error("not implemented");
  }
  text(_text: unknown): this {
    throw new Error("not implemented");
  }
  line(_text?: unknown): this {
    throw new Error("not implemented");
  }
  newline(_count = 1): this {
    throw new Error("not implemented");
  }
  toUint8Array(): Uint8Array {
    throw new Error("not implemented");
  }
}

/** Appends a centred CODE128 (code set B) barcode of `text` with its readable text below. */
export function appendCode128(_builder: EscPosBuilder, _text: string): EscPosBuilder {
  throw new Error("not implemented");
}

/** Appends a centred model-2 QR code (error correction M) of `data`. */
export function appendQrCode(_builder: EscPosBuilder, _data: string, _moduleSize = 5): EscPosBuilder {
  throw new Error("not implemented");
}

/** Standard base64 (RFC 4648, "=" padding, no line breaks) of the bytes. */
export function bytesToBase64(_bytes: ByteSource): string {
  throw new Error("not implemented");
}
