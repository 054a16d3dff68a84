import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { formatReceiptDate } from "./receipt-date";

// A zone east of UTC with a half-hour offset shows whether instants are turned into
// local time at all; naive ISO texts are local time whatever the zone.
const zoneBefore = process.env.TZ;
beforeAll(() => {
  process.env.TZ = "Asia/Kolkata";
});
afterAll(() => {
  if (zoneBefore === undefined) delete process.env.TZ;
  else process.env.TZ = zoneBefore;
});

afterEach(() => {
  vi.useRealTimers();
});

describe("formatReceiptDate", () => {
  it.each([
    ["local ISO text", "2025-03-05T14:07:59", "05/03/25 14:07"],
    ["another local time", "2031-01-09T08:05:00", "09/01/31 08:05"],
    ["UTC instant in local time", "2025-03-05T14:07:59Z", "05/03/25 19:37"],
    ["instant crossing midnight", "2024-12-31T20:00:00Z", "01/01/25 01:30"],
    ["milliseconds since 1970", Date.UTC(2025, 2, 5, 8, 37), "05/03/25 14:07"],
    ["unreadable text", "not a date", ""],
  ])("%s", (_case, value, expected) => {
    expect(formatReceiptDate(value)).toBe(expected);
  });

  it.each([undefined, null, "", 0])("treats %j as now", (value) => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2026-07-04T23:59:30"));
    expect(formatReceiptDate(value)).toBe("04/07/26 23:59");
  });
});
