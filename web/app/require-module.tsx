import type { ReactNode } from "react";
import { useAuth } from "@/shared/session/use-auth";
import { hasModule, type StaffModule } from "@/shared/session/staff-modules";

/** Lets a signed-in user through to a screen of *module* only when their account may open it. */
export function RequireModule({ module, children }: { module: StaffModule; children: ReactNode }) {
  const { allowedModules } = useAuth();
  if (!hasModule(allowedModules, module)) {
    return (
      <main className="page card">
        <p role="alert" className="error">Your account does not have access to this screen.</p>
      </main>
    );
  }
  return <>{children}</>;
}
