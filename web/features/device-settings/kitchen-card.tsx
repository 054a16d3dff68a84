// The kitchen display card of a restaurant: live updates and the tickets waiting.
import { useNavigate } from "react-router-dom";
import { DeviceCard } from "./device-card";
import type { CardStatus } from "./device-check-status";
import { DeviceIcon } from "./device-icons";

export function KitchenCard({ status, checking, onCheck }: { status: CardStatus; checking: boolean; onCheck: () => void }) {
  const navigate = useNavigate();
  return (
    <DeviceCard
      icon={<DeviceIcon name="kitchen" />}
      title="Kitchen display"
      status={status}
      actions={
        <>
          <button type="button" onClick={() => void navigate("/kitchen")}>Open kitchen display</button>
          <button type="button" className="secondary" disabled={checking} onClick={onCheck}>
            Check
          </button>
        </>
      }
    />
  );
}
