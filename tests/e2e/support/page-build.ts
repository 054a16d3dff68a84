// Builds the page application into a temporary folder with the given backend address,
// the way `make run` builds it (scripts/build-page.sh): Vite's own build command with the
// project's configuration, in a process of its own. Inside the test runner NODE_ENV is
// "test", which would give React's development build; the process of its own starts
// without it, so the tests run the bundle users get. A run never disturbs dist/.
import { execFile } from "node:child_process";
import { mkdtemp } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const REPOSITORY = resolve(import.meta.dirname, "../../..");
const VITE = join(REPOSITORY, "node_modules/vite/bin/vite.js");

export async function buildPage(backendUrl: string, anonKey: string): Promise<string> {
  const outDir = await mkdtemp(join(tmpdir(), "korvane-page-"));
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    VITE_BACKEND_URL: backendUrl,
    VITE_BACKEND_ANON_KEY: anonKey,
    // The print agent is looked for on this machine's own name only.
    VITE_QZ_TRAY_HOSTS: "localhost",
  };
  delete env.NODE_ENV;
  await new Promise<void>((done, fail) => {
    execFile(
      process.execPath,
      [VITE, "build", "--logLevel", "warn", "--outDir", outDir, "--emptyOutDir"],
      { cwd: REPOSITORY, env, maxBuffer: 16 * 1024 * 1024 },
      (error, _stdout, stderr) => (error ? fail(new Error(`page build failed: ${error.message}\n${stderr}`)) : done()),
    );
  });
  return outDir;
}
