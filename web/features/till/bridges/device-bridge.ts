// What every device bridge offers the print manager: the same shape whether the bytes go
// through the desktop host's commands or through the QZ Tray print agent.

export type DeviceBridgeName = "native" | "qz_tray";

/** Addresses for the print agent's certificate and message signer; empty or absent means none. */
export interface BridgeSecurity {
  certUrl?: string | null;
  signUrl?: string | null;
}

export interface DeviceBridge {
  readonly name: DeviceBridgeName;
  configureSecurity(security: BridgeSecurity): Promise<void>;
  /** Forgets any kept availability answer, so the next test is made afresh. */
  invalidate(): void;
  isAvailable(): Promise<boolean>;
  /** Never fails: an empty list stands for every failure. */
  listPrinters(): Promise<string[]>;
  /** Never fails: null stands for every failure. */
  getDefaultPrinter(): Promise<string | null>;
  /** Settles once the device took the job; an empty printer name means the bridge's default. */
  printRaw(printerName: string, dataBase64: string): Promise<void>;
  openCashDrawer(printerName: string, dataBase64: string): Promise<void>;
}
