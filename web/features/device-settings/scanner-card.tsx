// The barcode scanner card: its status and the scan test.
import type { ScannerTest } from "@/features/till/use-scanner-test";
import { DeviceCard } from "./device-card";
import type { CardStatus } from "./device-check-status";
import { DeviceIcon } from "./device-icons";

export function ScannerCard({ status, scanner }: { status: CardStatus; scanner: Pick<ScannerTest, "armed" | "arm" | "disarm"> }) {
  return (
    <DeviceCard
      icon={<DeviceIcon name="scanner" />}
      title="Barcode scanner"
      status={status}
      actions={
        scanner.armed ? (
          <button type="button" className="secondary" onClick={scanner.disarm}>Cancel</button>
        ) : (
          <button type="button" onClick={scanner.arm}>{status.tone === "ok" ? "Test again" : "Scan to test"}</button>
        )
      }
    />
  );
}
