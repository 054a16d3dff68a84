import { useEffect, useState } from "react";
import type { HardwareConfig, HardwareConfigResult } from "@/features/till/hardware-config";
import { loadHardwareConfig } from "@/features/till/till-devices";
import { cardTender, type CardTender } from "./card-tender";

type Loader = (businessId: string) => Promise<HardwareConfigResult>;

/** The card tender of this device's register, from its hardware settings (cached per business). */
export function useCardTender(businessId: string | null, load: Loader = loadHardwareConfig): CardTender {
  const [config, setConfig] = useState<HardwareConfig | null>(null);
  useEffect(() => {
    if (!businessId) return;
    let live = true;
    void load(businessId).then((result) => live && setConfig(result.config));
    return () => {
      live = false;
    };
  }, [businessId, load]);
  return cardTender(config);
}
