// Which modules of the program a signed-in user may open. An owner-level account (and any
// account without a list of its own) may open every module; an accountant has a fixed
// read-only set that never includes the register.
export const STAFF_MODULES = Object.freeze([
  "dashboard", "pos", "inventory", "customers", "invoices", "payments", "expenses", "purchases",
  "credit-notes", "reports", "suppliers", "manufacturing", "accounting", "tax", "compliance", "assets", "ledger",
] as const);

export type StaffModule = (typeof STAFF_MODULES)[number];

export const ACCOUNTANT_MODULES: readonly StaffModule[] = Object.freeze(["dashboard", "reports", "invoices", "expenses", "payments", "ledger", "tax"]);

/** The modules of a role; null means every module. */
export function allowedModulesFor(role: string | null | undefined): readonly StaffModule[] | null {
  return role === "ca" ? ACCOUNTANT_MODULES : null;
}

export function hasModule(allowed: readonly string[] | null, module: StaffModule): boolean {
  return allowed === null || allowed.includes(module);
}
