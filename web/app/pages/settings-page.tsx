// The settings hub as far as it exists today: the point-of-sale hardware (the device
// check panel) and the registers with their hardware overrides.
import { lazy, Suspense, useState } from "react";
import { useAuth } from "@/shared/session/use-auth";

// The device check panel carries the print agent's and the device checks' code: a chunk of its own.
const DeviceCheckPanel = lazy(() =>
  import("@/features/device-settings/device-check-panel").then((module) => ({ default: module.DeviceCheckPanel })),
);
const RegisterHardwareList = lazy(() =>
  import("@/features/device-settings/register-hardware-list").then((module) => ({ default: module.RegisterHardwareList })),
);

const loading = <p className="muted" role="status">Loading…</p>;

type PosTab = "hardware" | "registers";

export function SettingsPage() {
  const { userProfile, business } = useAuth();
  const [tab, setTab] = useState<PosTab>("hardware");
  const businessId = userProfile?.business_id ?? business?.id ?? null;

  return (
    <main className="page">
      <h1>Settings</h1>
      <div role="tablist" aria-label="Point of sale" className="tabs">
        <button type="button" role="tab" aria-selected={tab === "hardware"} onClick={() => setTab("hardware")}>Hardware</button>
        <button type="button" role="tab" aria-selected={tab === "registers"} onClick={() => setTab("registers")}>Registers</button>
      </div>
      {!businessId ? (
        <p className="muted">Sign in as the business owner to change device settings.</p>
      ) : tab === "hardware" ? (
        <div role="tabpanel" aria-label="Hardware">
          <Suspense fallback={loading}>
            <DeviceCheckPanel userProfile={{ business_id: businessId }} onOpenRegisters={() => setTab("registers")} />
          </Suspense>
        </div>
      ) : (
        <div role="tabpanel" aria-label="Registers" className="card">
          <h2>Registers</h2>
          <Suspense fallback={loading}>
            <RegisterHardwareList businessId={businessId} />
          </Suspense>
        </div>
      )}
    </main>
  );
}
