import { Navigate, Route, Routes } from "react-router-dom";
import { SignInPage } from "@/features/auth/sign-in-page";
import { CustomerDisplayPage } from "@/features/customer-display/customer-display-page";
import { RegisterPage, type CompletedSale } from "@/features/register/register-page";
import { SaleCompleteStep } from "@/features/register/sale-complete-step";
import { SettingsPage } from "./pages/settings-page";
import { PlaceholderPage } from "./pages/placeholder-page";
import { RequireAuth } from "./require-auth";

const renderSaleComplete = (sale: CompletedSale, onNewSale: () => void) => (
  <SaleCompleteStep sale={sale} onNewSale={onNewSale} />
);

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/login" element={<SignInPage />} />
      <Route path="/pos" element={<RequireAuth><RegisterPage renderComplete={renderSaleComplete} /></RequireAuth>} />
      <Route path="/settings/*" element={<RequireAuth><SettingsPage /></RequireAuth>} />
      <Route path="/customer-display" element={<RequireAuth><CustomerDisplayPage /></RequireAuth>} />
      <Route path="/kiosk/*" element={<PlaceholderPage title="Kiosk" />} />
      <Route path="/display/*" element={<PlaceholderPage title="Customer display station" />} />
      {/* The desktop host starts at /index.html. */}
      <Route path="*" element={<Navigate to="/pos" replace />} />
    </Routes>
  );
}
