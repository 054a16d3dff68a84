import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { formatAmount } from "@/shared/currency/format-amount";
import {
  type ReceiptData,
  type ReceiptLayoutOptions,
  buildReceiptEscPos,
  buildTestPageEscPos,
  paymentModeLabel,
} from "./receipt-layout";
import { cornerShopOptions, cornerShopSale } from "./testing/corner-shop-receipt";
import { type PrintedLine, readEscPos } from "./testing/escpos-reader";

const zoneBefore = process.env.TZ;
beforeAll(() => {
  process.env.TZ = "America/New_York";
});
afterAll(() => {
  if (zoneBefore === undefined) delete process.env.TZ;
  else process.env.TZ = zoneBefore;
});
afterEach(() => {
  vi.useRealTimers();
});

const hex = (bytes: ArrayLike<number>): string => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join(" ");
const ascii = (text: string): string => hex(Array.from(text, (c) => c.charCodeAt(0)));
const CORNER_SHOP_RECEIPT = `Corner Shop
12 Market Street, Springfield
Tel: 555-0100
--------------------------------
Inv: INV-2025-000 05/03/25 14:07
Staff: Cashier 1
Reg: Till 2
Cust: Walk-in Customer
--------------------------------
Item              Qty      Total
Espresso            2      $6.00
  @$3.00
Blueberry muffin    1      $4.50
with lemon glaze
  (BM-01)
--------------------------------
                Subtotal: $10.50
                      Tax: $0.84
                   TOTAL: $11.34
--------------------------------
Payment
Cash                      $11.34
--------------------------------
Welcome!
Thank you for your visit! Please
come again.

Powered by Korvane`.split("\n");

/** Printed lines of the Corner Shop receipt with some changes. */
function lines(change: Partial<ReceiptData> = {}, options: ReceiptLayoutOptions = {}): string[] {
  return readEscPos(buildReceiptEscPos({ ...cornerShopSale(), ...change }, { ...cornerShopOptions, ...options })).lines;
}

describe("buildReceiptEscPos, the Corner Shop receipt on 58 mm paper", () => {
  const bytes = buildReceiptEscPos(cornerShopSale(), cornerShopOptions);
  const read = readEscPos(bytes);

  it("prints every line as the customer reads it, then three feeds", () => {
    expect(read.lines).toEqual([...CORNER_SHOP_RECEIPT, "", "", ""]);
    expect(read.pending).toBe("");
  });

  it("centres the business block and closing lines and sets size and bold", () => {
    const style = (line: PrintedLine): string =>
      `${line.align === "center" ? "C" : "L"}${line.bold ? "B" : "-"}${line.double ? "2" : "1"}`;
    const styles = read.printed.slice(0, CORNER_SHOP_RECEIPT.length).map(style);
    const expected = CORNER_SHOP_RECEIPT.map((_, i) => {
      const n = i + 1;
      if (n === 1) return "CB2";
      if (n <= 3) return "C-1";
      if (n <= 23) return n === 10 || n === 19 || n === 21 ? "LB1" : "L-1";
      return "C-1";
    });
    expect(styles).toEqual(expected);
  });

  it("starts with init, code page, centring and the double-size bold name", () => {
    expect(hex(bytes.subarray(0, 32))).toBe(
      "1b 40 1b 74 00 1b 61 01 1d 21 11 1b 45 01 " + ascii("Corner Shop\n") + " 1b 45 00 1d 21 00",
    );
  });

  it("barcodes the whole invoice number after the last rule, then cuts at the very end", () => {
    const kinds = read.events.map((e) => (e.kind === "line" ? e.line.text : `<${e.kind}>`));
    expect(kinds.indexOf("<barcode>")).toBe(23);
    expect(read.events[23]).toEqual({ kind: "barcode", data: "{BINV-2025-00042", align: "center" });
    expect(kinds[kinds.length - 1]).toBe("<cut>");
    expect(hex(bytes.subarray(-15))).toBe(ascii("Korvane\n\n\n\n") + " 1d 56 41 10");
    expect(hex(bytes)).not.toContain("1b 70");
  });
});

describe("buildReceiptEscPos", () => {
  it("fails without a receipt", () => {
    expect(() => buildReceiptEscPos(null, {})).toThrow(new Error("buildReceiptEscPos: receipt data is required"));
    expect(() => buildReceiptEscPos(undefined)).toThrow("buildReceiptEscPos: receipt data is required");
  });

  it("prints an empty receipt with every default on 80 mm paper", () => {
    const rule = "-".repeat(48);
    expect(readEscPos(buildReceiptEscPos({})).lines).toEqual([
      rule,
      expect.stringMatching(/^\d\d\/\d\d\/\d\d \d\d:\d\d$/),
      rule,
      "Item" + " ".repeat(30) + "Qty      Total",
      rule,
      "Subtotal: 0.00".padStart(48),
      "Tax: 0.00".padStart(48),
      "TOTAL: 0.00".padStart(48),
      rule,
      "",
      "Powered by Korvane",
      "",
      "",
      "",
    ]);
  });

  it.each([
    ["show_business_name", "Corner Shop"],
    ["show_business_address", "12 Market Street, Springfield"],
    ["show_business_phone", "Tel: 555-0100"],
    ["show_staff_name", "Staff: Cashier 1"],
    ["show_register_id", "Reg: Till 2"],
    ["show_customer_name", "Cust: Walk-in Customer"],
    ["show_unit_price", "  @$3.00"],
    ["show_sku", "  (BM-01)"],
    ["show_subtotal", "                Subtotal: $10.50"],
    ["show_tax", "                      Tax: $0.84"],
    ["show_total", "                   TOTAL: $11.34"],
    ["show_payment_method", "Cash                      $11.34"],
  ])("%s false hides only its line", (flag, line) => {
    const hidden = lines({}, { fieldVisibility: { [flag]: false } });
    expect(hidden).not.toContain(line);
    expect(hidden.length).toBe(CORNER_SHOP_RECEIPT.length + 3 - 1 - (flag === "show_payment_method" ? 2 : 0));
  });

  it.each([["false"], [null], [0], [undefined], [true]])("a flag of %j still shows its line", (value) => {
    const visibility = Object.fromEntries(
      ["show_business_name", "show_sku", "show_quantity", "show_total", "show_barcode"].map((f) => [f, value]),
    );
    const read = readEscPos(buildReceiptEscPos(cornerShopSale(), { ...cornerShopOptions, fieldVisibility: visibility }));
    expect(read.lines).toEqual([...CORNER_SHOP_RECEIPT, "", "", ""]);
    expect(read.events.some((e) => e.kind === "barcode")).toBe(true);
  });

  it("prints email and tax id of the business when given", () => {
    const printed = lines({ business: { name: "Corner Shop", email: "hi@corner.example", tax_id: "GB123" } });
    expect(printed.slice(0, 4)).toEqual(["Corner Shop", "hi@corner.example", "Tax ID: GB123", "-".repeat(32)]);
  });

  it("wraps a long address and keeps a long name on one line", () => {
    const printed = lines({
      business: { name: "The Very Long Corner Shop Name Ltd", address: "Unit 4, 1200 North Industrial Parkway Road\nSpringfield" },
    });
    expect(printed.slice(0, 3)).toEqual([
      "The Very Long Corner Shop Name Ltd",
      "Unit 4, 1200 North Industrial",
      "Parkway Road Springfield",
    ]);
  });

  it.each([
    ["date hidden", { show_date: false }, {}, "Inv: INV-2025-00042".padEnd(32)],
    ["number hidden", { show_invoice_number: false }, {}, "05/03/25 14:07"],
    ["no number", {}, { invoice_number: "" }, "05/03/25 14:07"],
  ])("first information line with %s", (_case, visibility, change, expected) => {
    expect(lines(change, { fieldVisibility: visibility })[4]).toBe(expected);
  });

  it("leaves the first information line out when number and date are hidden", () => {
    expect(lines({}, { fieldVisibility: { show_invoice_number: false, show_date: false } })[4]).toBe("Staff: Cashier 1");
  });

  it("barcodes only a present invoice number, and only when the barcode is not hidden", () => {
    const barcodes = (change: Partial<ReceiptData>, options: ReceiptLayoutOptions) =>
      readEscPos(buildReceiptEscPos({ ...cornerShopSale(), ...change }, { ...cornerShopOptions, ...options })).events.filter(
        (e) => e.kind === "barcode",
      ).length;
    expect(barcodes({ invoice_number: null }, {})).toBe(0);
    expect(barcodes({}, { fieldVisibility: { show_barcode: false } })).toBe(0);
    expect(barcodes({}, { fieldVisibility: { show_invoice_number: false } })).toBe(1);
  });

  it("keeps the whole invoice number in the barcode but 33 characters of the line on 80 mm", () => {
    const number = "OFFLINE-1741183679000-REGISTER-02-XYZ";
    const read = readEscPos(buildReceiptEscPos({ ...cornerShopSale(), invoice_number: number }, { paperWidth: 80 }));
    expect(read.lines[4]).toBe(("Inv: " + number).slice(0, 33) + " 05/03/25 14:07");
    expect(read.events).toContainEqual({ kind: "barcode", data: "{B" + number, align: "center" });
  });

  it("skips a barcode the printer could not take instead of corrupting the stream", () => {
    const number = "N".repeat(300);
    const read = readEscPos(buildReceiptEscPos({ ...cornerShopSale(), invoice_number: number }, { paperWidth: 80 }));
    expect(read.events.some((e) => e.kind === "barcode")).toBe(false);
    expect(read.lines).toContain("Powered by Korvane");
  });

  it("shows the customer phone and hides either customer part on its own", () => {
    const customer = { name: "Ada", phone: "555-0199" };
    expect(lines({ customer }).slice(7, 9)).toEqual(["Cust: Ada", "Ph: 555-0199"]);
    expect(lines({ customer }, { fieldVisibility: { show_customer_name: false } }).slice(7, 9)).toEqual([
      "Ph: 555-0199",
      "-".repeat(32),
    ]);
    expect(lines({ customer: null })[7]).toBe("-".repeat(32));
  });

  it.each([
    ["name fills its column", { name: "Nineteen characters", quantity: 1, total_amount: 2 }, ["Nineteen characters 1      $2.00"]],
    ["description when no name", { description: "Gift wrap", quantity: 1, total_amount: 1 }, ["Gift wrap           1      $1.00"]],
    ["Item when neither", { quantity: 3, unit_price: 1, total_amount: 3 }, ["Item                3      $3.00", "  @$1.00"]],
    ["weighed quantity", { name: "Apples", quantity: 1.5, unit_price: 2, total_amount: 3 }, ["Apples              1.5    $3.00", "  @$2.00"]],
    ["tiny weight", { name: "Saffron", quantity: 0.455, unit_price: 10, total_amount: 4.55 }, ["Saffron             0.455  $4.55"]],
    ["quantity cut beside a long amount", { name: "Bulk", quantity: 125, total_amount: 1234.5 }, ["Bulk                12 $1,234.50", "  @$0.00"]],
    ["missing quantity", { name: "Fee", total_amount: 5 }, ["Fee                 0      $5.00"]],
    ["negative points line", { name: "Points redemption", quantity: 1, unit_price: -5, total_amount: -5 }, ["Points redemption   1     -$5.00"]],
    ["sku and unit price", { name: "Tea", sku: "T-1", quantity: 2, unit_price: 2, total_amount: 4 }, ["Tea                 2      $4.00", "  (T-1) @$2.00"]],
  ])("item line: %s", (_case, item, expected) => {
    const printed = lines({ items: [item] });
    expect(printed.slice(10, 10 + expected.length + 1)).toEqual([...expected, "-".repeat(32)]);
  });

  it("prints nothing for lists that are not lists and skips entries that are not records", () => {
    const broken = { items: { name: "not a list" }, payments: "cash" } as unknown as Partial<ReceiptData>;
    expect(lines(broken).slice(9, 12)).toEqual(["Item              Qty      Total", "-".repeat(32), "Subtotal: $10.50".padStart(32)]);
    const holes = { items: [null, { name: "Tea", quantity: 1, total_amount: 2 }], payments: [undefined] } as unknown as Partial<ReceiptData>;
    expect(lines(holes).slice(10, 12)).toEqual(["Tea                 1      $2.00", "-".repeat(32)]);
    expect(lines(holes)).not.toContain("Payment");
  });

  it("drops the quantity column when it is hidden", () => {
    const printed = lines({}, { fieldVisibility: { show_quantity: false } });
    expect(printed.slice(9, 12)).toEqual([
      "Item                       Total",
      "Espresso                   $6.00",
      "  @$3.00",
    ]);
  });

  it.each([
    [0, false],
    [null, false],
    ["2.5", true],
    [2.5, true],
  ])("discount %j prints a line: %s", (discount, printed) => {
    expect(lines({ discount_amount: discount }).includes("Discount: -$2.50".padStart(32))).toBe(printed);
  });

  it("does not print a discount line when it is hidden", () => {
    expect(lines({ discount_amount: 2.5 }, { fieldVisibility: { show_discount: false } }).join("\n")).not.toContain("Discount");
  });

  it("labels each tender and prints the closing rule once when there are none", () => {
    const split = lines({
      payments: [
        { payment_mode: "UPI", amount: 5 },
        { payment_mode: "gift_card", amount: 6.34 },
        { amount: 0 },
      ],
    });
    expect(split.slice(19, 25)).toEqual([
      "-".repeat(32),
      "Payment",
      "UPI                        $5.00",
      "Gift Card                  $6.34",
      "Payment                    $0.00",
      "-".repeat(32),
    ]);
    const none = lines({ payments: [] });
    expect(none.slice(18, 21)).toEqual(["                   TOTAL: $11.34", "-".repeat(32), "Welcome!"]);
  });

  it("writes amounts with two decimals and no symbol without a formatter", () => {
    const printed = lines(
      { items: [{ name: "A", quantity: 1, total_amount: 1234.5 }], subtotal: 1.005, tax_amount: "abc", total_amount: -5 },
      { formatMoney: null },
    );
    expect(printed.slice(10, 15)).toEqual([
      "A                   1    1234.50",
      "-".repeat(32),
      "                  Subtotal: 1.01",
      "                       Tax: 0.00",
      "                    TOTAL: -5.00",
    ]);
  });

  it("prints the note after the footer and leaves the header and footer out when empty", () => {
    const printed = lines({ notes: "Gift for Sam,\nplease wrap" }, { header: "", footer: null });
    expect(printed.slice(22, 27)).toEqual(["-".repeat(32), "", "Note: Gift for Sam, please wrap", "", "Powered by Korvane"]);
    expect(lines({ notes: "x" }, { fieldVisibility: { show_notes: false } })).not.toContain("Note: x");
  });

  it.each<[string, ReceiptLayoutOptions, string]>([
    ["neither", {}, "1d 56 41 10"],
    ["drawer", { openDrawer: true }, "1d 56 41 10 1b 70 00 19 fa"],
    ["no cut", { cut: false }, "0a 0a 0a 0a"],
    ["no cut, drawer", { cut: false, openDrawer: true }, "0a 0a 0a 1b 70 00 19 fa"],
  ])("ending with %s", (_case, options, ending) => {
    const bytes = buildReceiptEscPos(cornerShopSale(), options);
    expect(hex(bytes)).toMatch(new RegExp(ending + "$"));
    const text = hex(bytes);
    expect(text.includes("1d 56")).toBe(options.cut !== false);
    expect(text.includes("1b 70")).toBe(options.openDrawer === true);
  });

  it.each([
    ["auto, paid", "auto", "Paid", "/invoices/", "Scan to View Receipt"],
    ["auto, unpaid", "auto", "Pending", "/pay/", "Scan to Pay"],
    ["payment, paid", "payment", "Paid", "/pay/", "Scan to View Receipt"],
    ["invoice view, unpaid", "invoice_view", "Draft", "/invoices/", "Scan to Pay"],
  ])("QR %s", (_case, qrMode, status, path, label) => {
    const read = readEscPos(
      buildReceiptEscPos({ ...cornerShopSale(), status }, { ...cornerShopOptions, qrMode, baseUrl: "https://korvane.example" }),
    );
    const at = read.events.findIndex((e) => e.kind === "qr");
    expect(read.events[at]).toEqual({
      kind: "qr",
      data: "https://korvane.example" + path + "5f0c6a0e-8d1b-4c35-9a51-0c1f2b7e9d42",
      moduleSize: 5,
      align: "center",
    });
    expect(read.events[at - 1]?.kind).toBe("barcode");
    expect(read.events[at + 1]).toEqual({ kind: "line", line: { text: label, align: "center", bold: false, double: false } });
  });

  it.each([
    ["mode none", { qrMode: "none", baseUrl: "https://k.example" }, {}],
    ["no mode", { baseUrl: "https://k.example" }, {}],
    ["no base address", { qrMode: "auto" }, {}],
    ["no id", { qrMode: "auto", baseUrl: "https://k.example" }, { id: null }],
  ])("no QR block with %s", (_case, options, change) => {
    const read = readEscPos(buildReceiptEscPos({ ...cornerShopSale(), ...change }, { ...cornerShopOptions, ...options }));
    expect(read.events.some((e) => e.kind === "qr")).toBe(false);
    expect(read.lines).not.toContain("Scan to Pay");
  });

  it.each([
    ["INR", "Rs."],
    ["EUR", "EUR"],
    ["AED", "AED "],
  ])("keeps %s amounts, printed in letters, inside their columns", (currency, sign) => {
    const printed = lines({}, { formatMoney: (n) => formatAmount(n, currency) });
    expect(printed[10]).toBe("Espresso".padEnd(20) + "2" + `${sign}6.00`.padStart(11));
    expect(printed).toContain(`TOTAL: ${sign}11.34`.padStart(32));
    expect(printed.filter((line) => line.length > 32)).toEqual([]);
  });
});

describe("buildTestPageEscPos", () => {
  it("lays out a 58 mm page with every optional line", () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2025-03-05T14:07:59"));
    const bytes = buildTestPageEscPos({
      paperWidth: "58",
      printerName: "EPSON TM-T20",
      businessName: "The Corner Shop Springfield",
      register: "Till 2",
      agent: "Desktop app",
    });
    const read = readEscPos(bytes);
    const rule = "-".repeat(32);
    expect(read.lines).toEqual([
      "The Corner Shop",
      "Springfield",
      "PRINTER TEST",
      rule,
      "Printer             EPSON TM-T20",
      "Paper            58 mm / 32 cols",
      "Register                  Till 2",
      "Agent                Desktop app",
      "Time              05/03/25 14:07",
      rule,
      "01234567890123456789012345678901",
      "Charset: \u00c4 \u00e9 \u00fc \u00df \u00a3 \u00a5 EUR",
      rule,
      "If you can read this, the printer",
      "is connected and the paper width",
      "is set correctly.",
      "",
      "Powered by Korvane",
      "",
      "",
      "",
    ]);
    expect(read.printed.slice(0, 3).map((l) => [l.align, l.bold, l.double])).toEqual([
      ["center", true, true],
      ["center", true, true],
      ["center", true, false],
    ]);
    expect(read.printed[3]?.align).toBe("left");
    expect(read.printed[13]?.align).toBe("center");
    expect(hex(bytes)).toContain("43 68 61 72 73 65 74 3a 20 8e 20 82 20 81 20 e1 20 9c 20 9d 20 45 55 52 0a");
    expect(hex(bytes.subarray(-4))).toBe("1d 56 41 10");
  });

  it.each([
    ["no options", undefined, "System default", "80 mm / 48 cols"],
    ["76 mm is 80 mm", { paperWidth: 76, printerName: "" }, "System default", "80 mm / 48 cols"],
    ["number 58", { paperWidth: 58, printerName: "P" }, "P", "58 mm / 32 cols"],
  ])("%s", (_case, options, printer, paper) => {
    const read = readEscPos(buildTestPageEscPos(options));
    const columns = paper.startsWith("58") ? 32 : 48;
    expect(read.lines[0]).toBe("PRINTER TEST");
    expect(read.lines[2]).toBe("Printer" + " ".repeat(columns - 7 - printer.length) + printer);
    expect(read.lines[3]).toBe("Paper" + " ".repeat(columns - 5 - paper.length) + paper);
    expect(read.lines[4]).toMatch(/^Time +\d\d\/\d\d\/\d\d \d\d:\d\d$/);
    expect(read.lines[6]).toHaveLength(columns);
  });

  it("leaves the label out beside a printer name as wide as the page", () => {
    const name = "P".repeat(32);
    expect(readEscPos(buildTestPageEscPos({ paperWidth: 58, printerName: name })).lines[2]).toBe(name);
  });

  it("is always cut and pulses the drawer only when asked", () => {
    expect(hex(buildTestPageEscPos({ openDrawer: true }).subarray(-9))).toBe("1d 56 41 10 1b 70 00 19 fa");
    expect(hex(buildTestPageEscPos({})).includes("1b 70")).toBe(false);
  });
});

describe("paymentModeLabel", () => {
  it.each([
    ["cash", "Cash"],
    ["card", "Card"],
    ["qr", "Qr"],
    ["invoice", "Invoice"],
    ["gateway", "Gateway"],
    ["store_credit", "Store Credit"],
    [" Gift_Card ", "Gift Card"],
    ["BANK_TRANSFER", "Bank Transfer"],
    ["UPI", "UPI"],
    ["upi", "UPI"],
    ["", "Payment"],
    [null, "Payment"],
    [undefined, "Payment"],
  ])("%j → %s", (mode, label) => {
    expect(paymentModeLabel(mode)).toBe(label);
  });
});
