import { describe, expect, it, vi } from "vitest";
import type { DesktopInvoke } from "@/shared/shell/native-shell";
import { createNativeBridge } from "./native-bridge";

function hostAnswering(answers: Record<string, unknown>) {
  const calls: Array<[string, Record<string, unknown> | undefined]> = [];
  const invoke: DesktopInvoke = vi.fn(async (command: string, args?: Record<string, unknown>) => {
    calls.push([command, args]);
    const answer = answers[command];
    // The host rejects with a bare text, never an Error.
    if (typeof answer === "string" && answer.startsWith("fail:")) throw answer.slice(5);
    return answer;
  });
  return { calls, bridge: createNativeBridge(() => invoke) };
}

describe("native bridge", () => {
  it("sends an empty printer name as null and a chosen one as it is", async () => {
    const { calls, bridge } = hostAnswering({ print_receipt: null, open_cash_drawer: null });
    await bridge.printRaw("", "AAA=");
    await bridge.openCashDrawer("EPSON TM-T20", "G3AAGfo=");
    expect(calls).toEqual([
      ["print_receipt", { printer: null, dataBase64: "AAA=" }],
      ["open_cash_drawer", { printer: "EPSON TM-T20", dataBase64: "G3AAGfo=" }],
    ]);
  });

  it("hands on the host's bare error text", async () => {
    const { bridge } = hostAnswering({ print_receipt: "fail:No printer selected and no printers installed" });
    await expect(bridge.printRaw("", "AAA=")).rejects.toBe("No printer selected and no printers installed");
  });

  it("answers the host's printer list in order and its first printer", async () => {
    const { bridge } = hostAnswering({ list_printers: ["Zebra", "Alpha"], default_printer: "Zebra" });
    expect(await bridge.isAvailable()).toBe(true);
    expect(await bridge.listPrinters()).toEqual(["Zebra", "Alpha"]);
    expect(await bridge.getDefaultPrinter()).toBe("Zebra");
  });

  it.each([
    ["failures", { list_printers: "fail:spooler", default_printer: "fail:spooler" }],
    ["odd answers", { list_printers: { name: "x" }, default_printer: "" }],
  ])("answers an empty list and null for %s", async (_name, answers) => {
    const { bridge } = hostAnswering(answers);
    expect(await bridge.listPrinters()).toEqual([]);
    expect(await bridge.getDefaultPrinter()).toBeNull();
  });

  it("is unavailable outside the host and says which bridge is missing", async () => {
    const bridge = createNativeBridge(() => undefined);
    expect(await bridge.isAvailable()).toBe(false);
    expect(await bridge.listPrinters()).toEqual([]);
    expect(await bridge.getDefaultPrinter()).toBeNull();
    await expect(bridge.printRaw("P", "AAA=")).rejects.toThrow("Native print bridge unavailable");
    await expect(bridge.openCashDrawer("P", "AAA=")).rejects.toThrow("Native cash-drawer bridge unavailable");
  });
});
