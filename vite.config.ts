import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The page application: sources in app/, built into dist/ for the host's asset table.
export default defineConfig({
  root: "app",
  publicDir: "public",
  plugins: [react()],
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    target: "es2022",
  },
});
