import { describe, expect, it } from "vitest";
import { CARD_MODE_CHOICES } from "@/features/device-settings/device-check-status";
import { findCurrency } from "@/shared/currency/format-amount";
import { CARD_SETTINGS_LOADING, cardTender, INTEGRATED_CARD_REFUSAL } from "./card-tender";
import { cardPart, EMPTY_TENDER } from "./tender-fields";

describe("the register's card tender", () => {
  it.each([
    ["settings not read yet", null, { available: false, reason: CARD_SETTINGS_LOADING }],
    ["an integrated terminal", { card_mode: "integrated", card_machine_label: "Ingenico" }, { available: false, reason: INTEGRATED_CARD_REFUSAL }],
    ["a named standalone machine", { card_mode: "standalone", card_machine_label: " Ingenico Move " }, { available: true, machine: "Ingenico Move" }],
    ["an unnamed standalone machine", { card_mode: "standalone", card_machine_label: "" }, { available: true, machine: "the bank's own card machine" }],
  ] as const)("%s", (_name, config, expected) => {
    expect(cardTender(config)).toEqual(expected);
  });

  it.each([
    ["cash", { method: "cash" }, 10, null],
    ["card", { method: "card" }, 10, 10],
    ["split with a valid cash part", { method: "split", splitCash: "3.5" }, 10, 6.5],
    ["split with a cash part written as an amount", { method: "split", splitCash: "$3.50" }, 10, 6.5],
    ["split without a cash part", { method: "split", splitCash: "" }, 10, null],
    ["split with an exponent for a cash part", { method: "split", splitCash: "3e0" }, 10, null],
    ["split with the whole total in cash", { method: "split", splitCash: "10" }, 10, null],
    ["incomplete lines", { method: "card" }, null, null],
  ] as const)("amount keyed into the machine: %s", (_name, draft, total, expected) => {
    expect(cardPart(total, { ...EMPTY_TENDER, ...draft }, findCurrency("USD"))).toBe(expected);
  });

  it("tells the cashier where the card setting is changed, in the words of that setting", () => {
    const standalone = CARD_MODE_CHOICES.find((choice) => choice.mode === "standalone");
    expect(INTEGRATED_CARD_REFUSAL).toContain(`"${standalone?.title}" under Card payments in Settings \u2192 Hardware`);
  });
});
