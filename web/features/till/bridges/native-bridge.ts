// Prints through the desktop host's printer commands. The host answers a failed command
// with a bare error text, which is handed on as it came.
import type { DesktopInvoke } from "@/shared/shell/native-shell";
import type { DeviceBridge } from "./device-bridge";

const PRINT_UNAVAILABLE = "Native print bridge unavailable";
const DRAWER_UNAVAILABLE = "Native cash-drawer bridge unavailable";

/** `getInvoke` answers the host's invoke operation, or undefined outside the host. */
export function createNativeBridge(getInvoke: () => DesktopInvoke | undefined): DeviceBridge {
  async function send(command: "print_receipt" | "open_cash_drawer", unavailable: string, printerName: string, dataBase64: string) {
    const invoke = getInvoke();
    if (!invoke) throw new Error(unavailable);
    // The host reads null as "no printer chosen" and picks its first printer; an empty
    // text would be taken as a printer called "".
    await invoke(command, { printer: printerName === "" ? null : printerName, dataBase64 });
  }

  return {
    name: "native",
    async configureSecurity() {},
    invalidate() {},
    async isAvailable() {
      return getInvoke() !== undefined;
    },
    async listPrinters() {
      const invoke = getInvoke();
      if (!invoke) return [];
      try {
        const answer = await invoke("list_printers");
        return Array.isArray(answer) ? answer.filter((name): name is string => typeof name === "string") : [];
      } catch {
        return [];
      }
    },
    async getDefaultPrinter() {
      const invoke = getInvoke();
      if (!invoke) return null;
      try {
        const answer = await invoke("default_printer");
        return typeof answer === "string" && answer !== "" ? answer : null;
      } catch {
        return null;
      }
    },
    printRaw(printerName, dataBase64) {
      return send("print_receipt", PRINT_UNAVAILABLE, printerName, dataBase64);
    },
    openCashDrawer(printerName, dataBase64) {
      return send("open_cash_drawer", DRAWER_UNAVAILABLE, printerName, dataBase64);
    },
  };
}
