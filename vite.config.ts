import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { createLogger, defineConfig, type LogLevel, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// The page application: sources in web/ (entry and start page in web/app/), built into dist/ for the host's asset table.
// The build must give the same bytes for the same sources (the host embeds them), so it
// carries no source maps and no time stamps.

const require = createRequire(import.meta.url);

/** Poppins in four weights, taken from the font package and served as /fonts/Poppins-*.woff2. */
const POPPINS_FILES: ReadonlyArray<[weight: number, name: string]> = [
  [400, "Poppins-Regular.woff2"],
  [500, "Poppins-Medium.woff2"],
  [600, "Poppins-SemiBold.woff2"],
  [700, "Poppins-Bold.woff2"],
];

function poppinsFonts(): Plugin {
  const packageDir = dirname(require.resolve("@fontsource/poppins/package.json"));
  const source = (weight: number) => join(packageDir, "files", `poppins-latin-${weight}-normal.woff2`);
  return {
    name: "korvane-poppins-fonts",
    configureServer(server) {
      server.middlewares.use((request, response, next) => {
        const match = POPPINS_FILES.find(([, name]) => request.url === `/fonts/${name}`);
        if (!match) return next();
        response.setHeader("Content-Type", "font/woff2");
        response.end(readFileSync(source(match[0])));
      });
    },
    generateBundle() {
      for (const [weight, name] of POPPINS_FILES) {
        this.emitFile({ type: "asset", fileName: `fonts/${name}`, source: readFileSync(source(weight)) });
      }
    },
  };
}

// The style sheet names the fonts by their served address; Vite cannot see files this
// plugin emits late and says so for each. That note is expected, so it is not shown.
function requestedLogLevel(): LogLevel {
  const index = process.argv.indexOf("--logLevel");
  const level = index >= 0 ? process.argv[index + 1] : undefined;
  return level === "silent" || level === "error" || level === "warn" ? level : "info";
}
const logger = createLogger(requestedLogLevel());
const warnOnce = logger.warnOnce.bind(logger);
logger.warnOnce = (message, options) => {
  if (/\/fonts\/Poppins-[A-Za-z]+\.woff2 referenced in/.test(message)) return;
  warnOnce(message, options);
};

export default defineConfig({
  customLogger: logger,
  root: "web/app",
  resolve: { alias: { "@": resolve(import.meta.dirname, "web") } },
  publicDir: "public",
  base: "/",
  plugins: [react(), poppinsFonts()],
  build: {
    outDir: "../../dist",
    emptyOutDir: true,
    target: "es2022",
    assetsDir: "_assets",
    sourcemap: false,
    // Every style in one sheet, loaded by the start page.
    cssCodeSplit: false,
    // One entry chunk is what the host serves first; its size is not a concern there.
    chunkSizeWarningLimit: 1024,
  },
});
