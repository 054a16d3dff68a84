// The customer display card: its status and the button that opens the display.
import { DeviceCard } from "./device-card";
import type { CardStatus } from "./device-check-status";
import { DeviceIcon } from "./device-icons";

export function CustomerDisplayCard({ status, extended, onOpen }: { status: CardStatus; extended: boolean; onOpen: () => void }) {
  return (
    <DeviceCard
      icon={<DeviceIcon name="display" />}
      title="Customer display"
      status={status}
      actions={<button type="button" onClick={onOpen}>{extended ? "Open on second screen" : "Open display"}</button>}
    />
  );
}
