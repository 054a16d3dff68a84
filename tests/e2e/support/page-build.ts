// Builds the page application into a temporary folder with the given backend address,
// using the project's own Vite configuration, so a run never disturbs dist/.
import { mkdtemp } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { build, createLogger } from "vite";

const REPOSITORY = resolve(import.meta.dirname, "../../..");

export async function buildPage(backendUrl: string, anonKey: string): Promise<string> {
  const outDir = await mkdtemp(join(tmpdir(), "korvane-page-"));
  const saved = { url: process.env.VITE_BACKEND_URL, key: process.env.VITE_BACKEND_ANON_KEY, agent: process.env.VITE_QZ_TRAY_HOSTS };
  process.env.VITE_BACKEND_URL = backendUrl;
  process.env.VITE_BACKEND_ANON_KEY = anonKey;
  // The print agent is looked for on this machine's own name only.
  process.env.VITE_QZ_TRAY_HOSTS = "localhost";
  try {
    await build({
      configFile: join(REPOSITORY, "vite.config.ts"),
      logLevel: "error",
      customLogger: createLogger("error"),
      build: { outDir, emptyOutDir: true },
    });
  } finally {
    restore("VITE_BACKEND_URL", saved.url);
    restore("VITE_BACKEND_ANON_KEY", saved.key);
    restore("VITE_QZ_TRAY_HOSTS", saved.agent);
  }
  return outDir;
}

function restore(name: string, value: string | undefined): void {
  if (value === undefined) delete process.env[name];
  else process.env[name] = value;
}
