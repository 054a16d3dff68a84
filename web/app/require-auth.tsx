import type { ReactNode } from "react";
import { Navigate, useLocation } from "react-router-dom";
import { useAuth } from "@/shared/session/use-auth";

/** Lets signed-in users with a business through; sends everyone else to sign-in. */
export function RequireAuth({ children }: { children: ReactNode }) {
  const { session, business, loading, profileError, signOut } = useAuth();
  const location = useLocation();
  if (loading) return <p className="page muted" role="status">Loading…</p>;
  if (!session) return <Navigate to="/login" replace state={{ from: location.pathname }} />;
  if (!business) {
    return (
      <main className="page card">
        <p role="alert" className="error">{profileError ?? "No business is linked to this account."}</p>
        <button onClick={() => void signOut()}>Sign out</button>
      </main>
    );
  }
  return (
    <>
      <header className="app-header">
        <span>{business.name}</span>
        <button className="secondary" onClick={() => void signOut()}>Sign out</button>
      </header>
      {children}
    </>
  );
}
