// The register as the route shows it: the opening screen until this device has a shift
// open, then the register on that shift. The shift is kept on the device, so a reload or
// a lost connection goes on selling on it; "Change register" keeps it too, until another
// register's shift is opened, so the cashier can always go back to it.
import { useCallback, useState } from "react";
import { invalidateHardwareConfig } from "@/features/till/till-devices";
import { customSupabaseClient, type KeyValueStorage } from "@/shared/data/backend-client";
import { useAuth } from "@/shared/session/use-auth";
import { RegisterOpeningScreen } from "./register-opening-screen";
import { RegisterPage, type RegisterPageProps } from "./register-page";
import { readStoredShift, type RegisterShift, type ShiftBackend } from "./register-shift";

function pageStorage(): KeyValueStorage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export interface RegisterScreenProps extends Pick<RegisterPageProps, "renderComplete" | "saleDependencies" | "tillStatus"> {
  backend?: ShiftBackend;
  storage?: KeyValueStorage | null;
  /** Told when this device becomes another register, so its hardware settings are read anew. */
  onRegisterChanged?: (businessId: string) => void;
}

export function RegisterScreen({
  renderComplete,
  saleDependencies,
  tillStatus,
  backend = customSupabaseClient as unknown as ShiftBackend,
  storage = pageStorage(),
  onRegisterChanged = invalidateHardwareConfig,
}: RegisterScreenProps) {
  const { business } = useAuth();
  const businessId = business?.id ?? null;
  const [shift, setShift] = useState<{ businessId: string; shift: RegisterShift } | null>(null);
  const [choosing, setChoosing] = useState(false);
  const current = businessId === null ? null : shift?.businessId === businessId ? shift.shift : readStoredShift(storage, businessId);

  const opened = useCallback(
    (next: RegisterShift) => {
      if (!businessId) return;
      // The cached hardware settings may belong to the register this device was before.
      onRegisterChanged(businessId);
      setShift({ businessId, shift: next });
      setChoosing(false);
    },
    [businessId, onRegisterChanged],
  );

  const changeRegister = useCallback(() => setChoosing(true), []);
  const continueShift = useCallback(() => setChoosing(false), []);

  if (!businessId) return null;
  if (!current || choosing) {
    return (
      <RegisterOpeningScreen
        businessId={businessId}
        backend={backend}
        storage={storage}
        onOpened={opened}
        current={current}
        onContinue={continueShift}
      />
    );
  }
  return (
    <RegisterPage
      key={current.id}
      renderComplete={renderComplete}
      saleDependencies={saleDependencies}
      tillStatus={tillStatus}
      saleStorage={storage}
      shift={current}
      onChangeRegister={changeRegister}
    />
  );
}
