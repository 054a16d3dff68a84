import { useState, type ReactNode } from "react";
import { Navigate, useLocation } from "react-router-dom";
import { useKeptSalesSending } from "@/features/register/use-offline-sales";
import { useAuth } from "@/shared/session/use-auth";
import { StaffHeader } from "./staff-header";

/**
 * Lets signed-in users with a business through; sends everyone else to sign-in. A `bare`
 * screen (one that faces customers) gets no staff header.
 */
export function RequireAuth({ children, bare = false }: { children: ReactNode; bare?: boolean }) {
  const { session, business, loading, profileError, signOut, refreshProfile } = useAuth();
  const location = useLocation();
  // Sales kept on this device go out as soon as the backend answers, on any staff screen.
  useKeptSalesSending(session && !bare ? (business?.id ?? null) : null);
  if (loading) return <p className="page muted" role="status">Loading…</p>;
  if (!session) return <Navigate to="/login" replace state={{ from: location.pathname }} />;
  if (!business) {
    return (
      <AccountUnavailable
        message={profileError ?? "No business is linked to this account."}
        onRetry={refreshProfile}
        onSignOut={() => void signOut()}
      />
    );
  }
  if (bare) return <>{children}</>;
  return (
    <>
      <StaffHeader businessName={business.name ?? ""} onSignOut={() => void signOut()} />
      {children}
    </>
  );
}

/**
 * Why the staff screens cannot open for this account, with a way to read it again (the
 * read has a time limit, so the button comes back) and a way out.
 */
function AccountUnavailable({ message, onRetry, onSignOut }: { message: string; onRetry: () => Promise<void>; onSignOut: () => void }) {
  const [trying, setTrying] = useState(false);
  const retry = () => {
    setTrying(true);
    void onRetry().finally(() => setTrying(false));
  };
  return (
    <main className="page card">
      <p role="alert" className="error">{message}</p>
      <div className="row">
        <button onClick={retry} disabled={trying}>{trying ? "Trying again…" : "Try again"}</button>
        <button onClick={onSignOut}>Sign out</button>
      </div>
    </main>
  );
}
