import { Toaster as SonnerToaster } from "sonner";
import { TOAST_DURATION_MS } from "./toast";

/** Where notices appear; one shows at a time. */
export function Toaster() {
  return <SonnerToaster position="top-right" visibleToasts={1} duration={TOAST_DURATION_MS} richColors closeButton />;
}
