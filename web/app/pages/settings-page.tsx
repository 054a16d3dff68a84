// The settings hub as far as it exists today: the point-of-sale hardware (the device
// check panel) and the registers with their hardware overrides.
import { useState } from "react";
import { DeviceCheckPanel } from "@/features/device-settings/device-check-panel";
import { useAuth } from "@/shared/session/use-auth";
import { RegisterHardwareList } from "@/features/device-settings/register-hardware-list";

type PosTab = "hardware" | "registers";

export function SettingsPage() {
  const { userProfile, business } = useAuth();
  const [tab, setTab] = useState<PosTab>("hardware");
  const businessId = userProfile?.business_id ?? business?.id ?? null;

  return (
    <main className="page">
      <h1>Settings</h1>
      <div role="tablist" aria-label="Point of sale" className="row">
        <button type="button" role="tab" aria-selected={tab === "hardware"} onClick={() => setTab("hardware")}>Hardware</button>
        <button type="button" role="tab" aria-selected={tab === "registers"} onClick={() => setTab("registers")}>Registers</button>
      </div>
      {!businessId ? (
        <p className="muted">Sign in as the business owner to change device settings.</p>
      ) : tab === "hardware" ? (
        <div role="tabpanel" aria-label="Hardware">
          <DeviceCheckPanel userProfile={{ business_id: businessId }} onOpenRegisters={() => setTab("registers")} />
        </div>
      ) : (
        <div role="tabpanel" aria-label="Registers" className="card">
          <h2>Registers</h2>
          <RegisterHardwareList businessId={businessId} />
        </div>
      )}
    </main>
  );
}
