import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router-dom";
import { AppRoutes } from "./app-routes";
import { AuthProvider } from "@/shared/session/auth-context";
import { Toaster } from "@/shared/ui/toaster";
import "./theme.css";
import "./app-shell.css";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <BrowserRouter>
        <AuthProvider>
          <AppRoutes />
          <Toaster />
        </AuthProvider>
      </BrowserRouter>
    </StrictMode>,
  );
}
