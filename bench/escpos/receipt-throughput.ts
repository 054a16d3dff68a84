// Receipts built per second: our layout against a general-purpose ESC/POS encoder and
// against a plain floor (the finished bytes pushed into one preallocated array).
// Every figure includes turning the stream into base64, as the print manager does.
// Run: npx tsx bench/escpos/receipt-throughput.ts   (figures are ratios within one run)
import ReceiptPrinterEncoder from "@point-of-sale/receipt-printer-encoder";
import { CP437_UPPER_HALF } from "../../web/features/escpos/cp437";
import { bytesToBase64 } from "../../web/features/escpos/escpos";
import { formatReceiptDate } from "../../web/features/escpos/receipt-date";
import { cornerShopOptions, cornerShopSale as cornerShopSaleOf, usd } from "../../web/features/escpos/testing/corner-shop-receipt";
import {
  type ReceiptData,
  type ReceiptLayoutOptions,
  buildReceiptEscPos,
  paymentModeLabel,
} from "../../web/features/escpos/receipt-layout";

const cornerShopSale = cornerShopSaleOf();

function fortyLineSale(): ReceiptData {
  const items = Array.from({ length: 40 }, (_, i) => {
    const quantity = (i % 4) + 1;
    const unit = 1.25 + i * 0.75;
    return {
      name: `${["Organic", "Fresh", "Large", "House"][i % 4]} item number ${i + 1} of the long list`,
      sku: `SKU-${1000 + i}`,
      quantity,
      unit_price: unit,
      total_amount: Math.round(quantity * unit * 100) / 100,
    };
  });
  const subtotal = items.reduce((sum, item) => sum + item.total_amount, 0);
  return {
    ...cornerShopSale,
    business: { ...cornerShopSale.business, email: "hello@corner.example", tax_id: "GB123456789" },
    customer: { name: "Ada Lovelace", phone: "555-0199" },
    items,
    subtotal,
    discount_amount: 5,
    tax_amount: Math.round(subtotal * 8) / 100,
    total_amount: Math.round(subtotal * 108 - 500) / 100,
    payments: [
      { payment_mode: "card", amount: 100 },
      { payment_mode: "cash", amount: Math.round(subtotal * 108 - 10500) / 100 },
    ],
    notes: "Deliver to the back door, ring twice.",
  };
}

const fortyLine = fortyLineSale();
const fortyOptions: ReceiptLayoutOptions = { ...cornerShopOptions, paperWidth: 80 };

/** The same receipt through the general-purpose encoder, lines laid out the same way. */
function buildWithEncoder(receipt: ReceiptData, columns: number): Uint8Array {
  const e = new ReceiptPrinterEncoder({ language: "esc-pos", columns });
  const money = (v: unknown): string => usd(Number(v ?? 0));
  const pair = (left: string, right: string): string =>
    left.slice(0, Math.max(0, columns - right.length - 1)).padEnd(columns - right.length) + right;
  const business = receipt.business ?? {};
  e.initialize().codepage("cp437").align("center");
  e.width(2).height(2).bold(true).line(String(business.name)).bold(false).width(1).height(1);
  if (business.address) e.line(business.address);
  if (business.phone) e.line("Tel: " + business.phone);
  if (business.email) e.line(business.email);
  if (business.tax_id) e.line("Tax ID: " + business.tax_id);
  e.align("left").line("-".repeat(columns));
  e.line(pair("Inv: " + receipt.invoice_number, formatReceiptDate(receipt.created_at)));
  e.line("Staff: " + receipt.staff?.full_name).line("Reg: Till 2");
  if (receipt.customer?.name) e.line("Cust: " + receipt.customer.name);
  if (receipt.customer?.phone) e.line("Ph: " + receipt.customer.phone);
  e.line("-".repeat(columns)).bold(true).line(pair("Item", "Qty      Total")).bold(false);
  for (const item of receipt.items ?? []) {
    const right = pair(String(item.quantity), money(item.total_amount).padStart(7)).slice(-12);
    e.line(pair(String(item.name).slice(0, columns - 13), right));
    const details = [item.sku ? `(${item.sku})` : "", Number(item.quantity) > 1 ? "@" + money(item.unit_price) : ""];
    const text = details.filter(Boolean).join(" ");
    if (text) e.line("  " + text);
  }
  e.line("-".repeat(columns));
  e.line(pair("", "Subtotal: " + money(receipt.subtotal)));
  if (Number(receipt.discount_amount) > 0) e.line(pair("", "Discount: -" + money(receipt.discount_amount)));
  e.line(pair("", "Tax: " + money(receipt.tax_amount)));
  e.bold(true).line(pair("", "TOTAL: " + money(receipt.total_amount))).bold(false);
  e.line("-".repeat(columns)).bold(true).line("Payment").bold(false);
  for (const p of receipt.payments ?? []) e.line(pair(paymentModeLabel(p.payment_mode), money(p.amount)));
  e.line("-".repeat(columns));
  e.align("center").barcode(String(receipt.invoice_number), "code128", 80).newline();
  e.line("Welcome!").line("Thank you for your visit! Please").line("come again.");
  if (receipt.notes) e.newline().line("Note: " + receipt.notes);
  e.newline().line("Powered by Korvane").newline().newline().newline().cut("partial");
  return e.encode();
}

// The floor: the receipt's finished bytes, pushed one by one into a preallocated array
// (as text pieces and command pieces, so the copy does the same per-byte work), then
// turned into base64. No layout, no measuring, no allocation of the stream.
function floorFor(bytes: Uint8Array): () => string {
  const table = new Uint8Array(0x10000);
  for (let c = 0; c < 128; c++) table[c] = c;
  for (let i = 0; i < 128; i++) table[CP437_UPPER_HALF.charCodeAt(i)] = 0x80 + i;
  const text = String.fromCharCode(...bytes);
  const out = new Uint8Array(bytes.length);
  return () => {
    for (let i = 0; i < text.length; i++) out[i] = table[text.charCodeAt(i)] ?? 63;
    return bytesToBase64(out);
  };
}

interface Figure {
  name: string;
  perSecond: number;
}

let sink = 0;

/**
 * Receipts per second of each contender, as the median of rounds that take turns
 * (a quarter second each), so that a busy machine slows every contender alike and the
 * ratios stay meaningful even when the absolute figures do not.
 */
function measure(contenders: ReadonlyArray<readonly [string, () => string | Uint8Array]>, rounds = 12): Figure[] {
  const rates: number[][] = contenders.map(() => []);
  for (const [, run] of contenders) {
    for (const end = performance.now() + 200; performance.now() < end; ) sink += run().length;
  }
  for (let round = 0; round < rounds; round++) {
    contenders.forEach(([, run], index) => {
      let count = 0;
      const start = performance.now();
      let now = start;
      while (now - start < 250) {
        sink += run().length;
        count += 1;
        if ((count & 15) === 0 || count < 16) now = performance.now();
      }
      rates[index]?.push((count * 1000) / (now - start));
    });
  }
  return contenders.map(([name], index) => {
    const sorted = (rates[index] ?? []).sort((a, b) => a - b);
    return { name, perSecond: sorted[Math.floor(sorted.length / 2)] ?? 0 };
  });
}

function report(title: string, figures: Figure[]): void {
  console.log(`\n${title}`);
  for (const f of figures) {
    console.log(`  ${f.name.padEnd(48)} ${Math.round(f.perSecond).toLocaleString("en-US").padStart(10)} receipts/s`);
  }
}

function ratio(a: Figure, b: Figure): string {
  return (a.perSecond / b.perSecond).toFixed(2);
}

for (const [title, receipt, options, columns] of [
  ["Corner Shop receipt, 58 mm", cornerShopSale, cornerShopOptions, 32],
  ["40-line receipt, 80 mm", fortyLine, fortyOptions, 48],
] as const) {
  const ours = buildReceiptEscPos(receipt, options);
  const [withBase64, alone, encoder, floor] = measure([
    ["buildReceiptEscPos + bytesToBase64", () => bytesToBase64(buildReceiptEscPos(receipt, options))],
    ["buildReceiptEscPos alone", () => buildReceiptEscPos(receipt, options)],
    ["receipt-printer-encoder + bytesToBase64", () => bytesToBase64(buildWithEncoder(receipt, columns))],
    ["floor: bytes into a preallocated array + base64", floorFor(ours)],
  ]) as [Figure, Figure, Figure, Figure];
  report(`${title} (${ours.length} bytes)`, [withBase64, alone, encoder, floor]);
  console.log(`  ours / receipt-printer-encoder: ${ratio(withBase64, encoder)}x faster (aim: 100x or more)`);
  console.log(`  floor / ours:                   ${ratio(floor, withBase64)}x (aim: 2 or less; 1 = as fast as the floor)`);
}
if (sink === 42) console.log("");
