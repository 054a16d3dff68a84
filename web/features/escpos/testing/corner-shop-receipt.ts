// The worked 58 mm example receipt: the layout tests read it back line by line and the
// throughput benchmark builds it, so both look at the same sale.
import { formatAmount } from "@/shared/currency/format-amount";
import type { ReceiptData, ReceiptLayoutOptions } from "@/features/escpos/receipt-layout";

/** A fresh copy of the Corner Shop sale, so a test may change it freely. */
export function cornerShopSale(): ReceiptData {
  return {
    id: "5f0c6a0e-8d1b-4c35-9a51-0c1f2b7e9d42",
    invoice_number: "INV-2025-00042",
    created_at: "2025-03-05T14:07:59",
    status: "Paid",
    business: { name: "Corner Shop", address: "12 Market Street, Springfield", phone: "555-0100" },
    staff: { full_name: "Cashier 1" },
    customer: { name: "Walk-in Customer" },
    items: [
      { name: "Espresso", quantity: 2, unit_price: 3, total_amount: 6 },
      { name: "Blueberry muffin with lemon glaze", quantity: 1, unit_price: 4.5, total_amount: 4.5, sku: "BM-01" },
    ],
    subtotal: 10.5,
    discount_amount: 0,
    tax_amount: 0.84,
    total_amount: 11.34,
    payments: [{ payment_mode: "cash", amount: 11.34 }],
  };
}

export const usd = (amount: number): string => formatAmount(amount, "USD");

export const cornerShopOptions: ReceiptLayoutOptions = {
  paperWidth: 58,
  fieldVisibility: {},
  formatMoney: usd,
  register: "Till 2",
  header: "Welcome!",
  footer: "Thank you for your visit!\nPlease come again.",
};
