// The desktop host as the Chromium tests stand it in: the business's hardware settings
// (80 mm paper, drawer, silent printing to "Counter") and the host's bridge, injected
// before the page's scripts.

export interface HostCall {
  command: string;
  args: Record<string, unknown> | undefined;
  /** When the page made the call (Date.now() in the page). */
  at: number;
}

export const COUNTER_HARDWARE = {
  print_mode: "device_server",
  printer_name: "Counter",
  paper_width: 80,
  cash_drawer: true,
  auto_print: true,
  card_mode: "integrated",
  card_machine_label: "",
};

// Runs in the page before its own scripts, as the host's injected bridge does: one
// printer, every call recorded in `__hostCalls`, browser prints counted in
// `__browserPrints`. The host rejects a failed command with a bare text, so the fake
// does the same when told to refuse prints.
export function fakeDesktopBridge(refusePrint = false) {
  const calls: HostCall[] = [];
  const scope = window as unknown as Record<string, unknown>;
  scope.__hostCalls = calls;
  scope.__browserPrints = 0;
  window.print = () => {
    scope.__browserPrints = (scope.__browserPrints as number) + 1;
  };
  scope.__KORVANE__ = {
    core: {
      invoke(command: string, args?: Record<string, unknown>) {
        calls.push({ command, args, at: Date.now() });
        if (command === "list_printers") return Promise.resolve(["Counter"]);
        if (command === "default_printer") return Promise.resolve("Counter");
        if (command === "print_receipt" || command === "open_cash_drawer") {
          return refusePrint ? Promise.reject("Printer Counter is offline") : Promise.resolve(null);
        }
        return Promise.reject(`Command ${command} not found`);
      },
    },
  };
}
