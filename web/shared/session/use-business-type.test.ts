import { describe, expect, it } from "vitest";
import { businessTypeOf } from "./use-business-type";

describe("businessTypeOf", () => {
  it.each([
    [null, "retail", []],
    [{ name: "Corner Shop" }, "retail", []],
    [{ business_type: "  " }, "retail", []],
    [{ business_type: "restaurant" }, "restaurant", []],
    [{ business_type: "grocery", industry_traits: ["weighed", 3] }, "grocery", ["weighed"]],
  ])("%j", (row, businessType, traits) => {
    expect(businessTypeOf(row)).toEqual({ businessType, industryProfile: { traits } });
  });
});
