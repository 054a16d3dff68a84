import { describe, expect, it } from "vitest";
import { randomUuid } from "./random-uuid";

describe("randomUuid", () => {
  it("builds a version 4 UUID from random values where randomUUID is missing", () => {
    const source = { getRandomValues: <T extends ArrayBufferView | null>(array: T) => { (array as unknown as Uint8Array).fill(0xff); return array; } };
    expect(randomUuid(source)).toBe("ffffffff-ffff-4fff-bfff-ffffffffffff");
  });
});
