// The cash drawer card: its status, the drawer test and the business-wide switch.
import type { HardwareConfig } from "@/features/till/hardware-config";
import { DeviceCard } from "./device-card";
import type { BusyAction, DeviceCheckView } from "./device-check-state";
import { DeviceIcon } from "./device-icons";

export interface DrawerCardProps {
  view: DeviceCheckView;
  businessHardware: HardwareConfig;
  busyAction: BusyAction;
  onDrawerTest: () => void;
  onSave: (patch: Partial<HardwareConfig>, message: string) => void;
}

export function DrawerCard({ view, businessHardware, busyAction, onDrawerTest, onSave }: DrawerCardProps) {
  return (
    <DeviceCard
      icon={<DeviceIcon name="drawer" />}
      title="Cash drawer"
      status={view.drawer}
      actions={
        view.drawerTestShown ? (
          <button
            type="button"
            disabled={busyAction === "drawer" || !view.available}
            title={view.available ? undefined : "Connect the receipt printer first"}
            onClick={onDrawerTest}
          >
            Test cash drawer
          </button>
        ) : null
      }
    >
      <label className="switch">
        <input
          type="checkbox"
          role="switch"
          aria-label="Open cash drawer on cash sales"
          checked={businessHardware.cash_drawer}
          onChange={(event) => onSave({ cash_drawer: event.target.checked }, event.target.checked ? "Cash drawer enabled." : "Cash drawer disabled.")}
        />
        Open on cash sales
      </label>
      <p className="muted">Sends the drawer-kick pulse with the receipt when the sale took cash.</p>
    </DeviceCard>
  );
}
