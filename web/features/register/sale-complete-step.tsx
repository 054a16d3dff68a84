import { useReceiptPrinter } from "@/features/till/use-receipt-printer";
import { useAuth } from "@/shared/session/use-auth";
import type { CompletedSale } from "./register-page";
import { SaleCompleteScreen } from "./sale-complete-screen";

/** The sale-complete screen with this device's receipt printer. */
export function SaleCompleteStep({ sale, onNewSale }: { sale: CompletedSale; onNewSale: () => void }) {
  const { business } = useAuth();
  // A sale kept on the device prints from the last known settings: its backend does not answer.
  const printer = useReceiptPrinter(business?.id ?? null, undefined, { lastKnownAtOnce: sale.record.offline === true });
  return <SaleCompleteScreen record={sale.record} method={sale.method} printer={printer} onNewSale={onNewSale} />;
}
