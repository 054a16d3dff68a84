// The label scale card (businesses that weigh goods) and the label printer card.
import { DeviceCard } from "./device-card";
import { scaleConfigured, type CardStatus } from "./device-check-status";
import { DeviceIcon } from "./device-icons";

export function LabelScaleCard({ status, variableMeasure }: { status: CardStatus; variableMeasure: unknown }) {
  return (
    <DeviceCard
      icon={<DeviceIcon name="scale" />}
      title="Label scale"
      status={status}
      actions={
        <button type="button" onClick={() => document.getElementById("variable-measure-panel")?.scrollIntoView?.({ behavior: "smooth" })}>
          {scaleConfigured(variableMeasure) ? "Edit barcode format" : "Configure"}
        </button>
      }
    />
  );
}

const LABEL_PRINTER_STATUS: CardStatus = Object.freeze({
  tone: "idle",
  label: "Browser print dialog",
  detail: "Barcode and shelf labels print through the browser print dialog from Labels & Marking \u2014 pick your label printer there.",
});

export function LabelPrinterCard() {
  return <DeviceCard icon={<DeviceIcon name="labels" />} title="Label printer" status={LABEL_PRINTER_STATUS} />;
}
