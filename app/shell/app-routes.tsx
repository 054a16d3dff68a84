import { Navigate, Route, Routes } from "react-router-dom";
import { SignInPage } from "../auth/sign-in-page";
import { CustomerDisplayPage } from "../display/customer-display-page";
import { RegisterPage, type CompletedSale } from "../pos/register-page";
import { SaleCompleteStep } from "../pos/sale-complete-step";
import { SettingsPage } from "../settings/settings-page";
import { PlaceholderPage } from "./placeholder-page";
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
