// The business type context as far as the device screens need it: the base type and the
// traits of its industry profile. The business row carries no type yet, so until the
// catalogue of business types lands every business reads as retail without traits,
// unless the row itself names a type.
import { useAuth } from "./use-auth";

export interface IndustryProfile {
  traits: readonly string[];
}

export interface BusinessTypeState {
  businessType: string;
  industryProfile: IndustryProfile;
}

const NO_TRAITS: IndustryProfile = Object.freeze({ traits: Object.freeze([]) });

/** The type of a business row: its `business_type` when it has one, else "retail". */
export function businessTypeOf(row: unknown): BusinessTypeState {
  const record = typeof row === "object" && row !== null ? (row as Record<string, unknown>) : {};
  const type = typeof record.business_type === "string" && record.business_type.trim() !== "" ? record.business_type.trim() : "retail";
  const traits = Array.isArray(record.industry_traits) ? record.industry_traits.filter((trait): trait is string => typeof trait === "string") : [];
  return { businessType: type, industryProfile: traits.length > 0 ? { traits } : NO_TRAITS };
}

export function useBusinessType(): BusinessTypeState {
  return businessTypeOf(useAuth().business);
}
