import { lazy, Suspense, type ReactNode } from "react";
import { Navigate, Route, Routes } from "react-router-dom";
import { SignInPage } from "@/features/auth/sign-in-page";
import type { CompletedSale } from "@/features/register/register-page";
import { RegisterScreen } from "@/features/register/register-screen";
import { SaleCompleteStep } from "@/features/register/sale-complete-step";
import { PlaceholderPage } from "./pages/placeholder-page";
import { RequireAuth } from "./require-auth";
import { RequireModule } from "./require-module";

// The register is what a till opens on; the other screens load when first opened, so the
// register's first load parses less.
const SettingsPage = lazy(() => import("./pages/settings-page").then((module) => ({ default: module.SettingsPage })));
const CustomerDisplayPage = lazy(() =>
  import("@/features/customer-display/customer-display-page").then((module) => ({ default: module.CustomerDisplayPage })),
);

const renderSaleComplete = (sale: CompletedSale, onNewSale: () => void) => (
  <SaleCompleteStep sale={sale} onNewSale={onNewSale} />
);

function Loading({ children }: { children: ReactNode }) {
  return <Suspense fallback={<p className="page muted" role="status">Loading…</p>}>{children}</Suspense>;
}

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/login" element={<SignInPage />} />
      <Route path="/pos" element={<RequireAuth><RequireModule module="pos"><RegisterScreen renderComplete={renderSaleComplete} /></RequireModule></RequireAuth>} />
      <Route path="/settings/*" element={<RequireAuth><Loading><SettingsPage /></Loading></RequireAuth>} />
      <Route path="/customer-display" element={<RequireAuth bare><RequireModule module="pos"><Loading><CustomerDisplayPage /></Loading></RequireModule></RequireAuth>} />
      <Route path="/kiosk/*" element={<PlaceholderPage title="Kiosk" />} />
      <Route path="/display/*" element={<PlaceholderPage title="Customer display station" />} />
      {/* The desktop host starts at /index.html. */}
      <Route path="*" element={<Navigate to="/pos" replace />} />
    </Routes>
  );
}
