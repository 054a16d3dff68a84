// How the register takes a card: only on a standalone machine, where the cashier keys the
// amount into the bank's own terminal and completes the sale once it is approved. An
// integrated terminal is one this register does not drive, so it does not pretend to:
// the card tender says so and the sale is not marked paid by card.
import type { HardwareConfig } from "@/features/till/hardware-config";

export type CardTender =
  | { available: true; machine: string }
  | { available: false; reason: string };

export const INTEGRATED_CARD_REFUSAL =
  "Card payments are set to an integrated card terminal, which this register does not drive, so it cannot confirm a card payment. " +
  'Take the payment another way, or choose "Standalone card machine" under Card payments in Settings \u2192 Hardware.';

export const CARD_SETTINGS_LOADING = "Reading this register's card settings…";

export function cardTender(config: Pick<HardwareConfig, "card_mode" | "card_machine_label"> | null): CardTender {
  if (config === null) return { available: false, reason: CARD_SETTINGS_LOADING };
  if (config.card_mode !== "standalone") return { available: false, reason: INTEGRATED_CARD_REFUSAL };
  const label = config.card_machine_label.trim();
  return { available: true, machine: label === "" ? "the bank's own card machine" : label };
}

/** The instruction shown with a card tender on a standalone machine. */
export function keyInInstruction(machine: string, amount: string): string {
  return `Key ${amount} into ${machine}. Complete the sale once the machine approves the payment.`;
}
