import { defineConfig } from "vitest/config";
import { resolve } from "node:path";
import react from "@vitejs/plugin-react";

// Three suites: page unit tests, the backend gateway against real databases,
// and end-to-end runs in Chromium and in the desktop host.
export default defineConfig({
  plugins: [react()],
  resolve: { alias: { "@": resolve(import.meta.dirname, "web") } },
  test: {
    projects: [
      {
        extends: true,
        test: {
          name: "page",
          include: ["web/**/*.test.{ts,tsx}"],
          // Device code against the local backend runs in the backend suite.
          exclude: ["**/node_modules/**", "**/*.integration.test.ts"],
          environment: "node",
          // Vitest's own limits (5 s a test, 10 s a hook) are crossed by a React test on
          // a busy machine; these only keep a test that never settles from holding the run.
          testTimeout: 30000,
          hookTimeout: 60000,
        },
      },
      {
        extends: true,
        test: {
          name: "backend",
          include: ["backend/**/*.test.ts", "web/**/*.integration.test.ts"],
          environment: "node",
          testTimeout: 30000,
          hookTimeout: 60000,
          fileParallelism: false,
        },
      },
      {
        extends: true,
        test: {
          name: "e2e",
          include: ["tests/e2e/**/*.test.ts"],
          environment: "node",
          testTimeout: 120000,
          hookTimeout: 120000,
          fileParallelism: false,
        },
      },
    ],
  },
});
