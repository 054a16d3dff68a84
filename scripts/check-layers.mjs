// Keeps the import arrows pointing one way, in the page tree and in the native tree.
//   page:   web/shared  ->  web/features/<name>  ->  web/app
//   native: native/base ->  native/printers      ->  native/host
// A file may import its own layer and the layers below it. A feature imports another
// feature's top-level modules only, never its subfolders (bridges/, testing/), except from
// a test. No page module may reach itself again through its imports (tests aside). Prints
// each wrong import and each circle, and exits 1 when there is one.
import { readdirSync, readFileSync } from "node:fs";
import { join, posix } from "node:path";

const root = join(import.meta.dirname, "..");

function walk(dir, keep, found = []) {
  for (const entry of readdirSync(join(root, dir), { withFileTypes: true })) {
    const path = posix.join(dir, entry.name);
    if (entry.isDirectory()) walk(path, keep, found);
    else if (keep(path)) found.push(path);
  }
  return found;
}

const problems = [];

// Page tree: "@/x" and relative specifiers, resolved to a path under web/.
const PAGE_LAYERS = ["shared", "features", "app"];
const pageLayer = (path) => PAGE_LAYERS.indexOf(path.split("/")[1]);
const isTest = (path) => /\.test\.tsx?$/.test(path) || path.split("/").includes("testing");
const specifiers = /(?:from|import|vi\.mock\()\s*\(?\s*"([^"]+)"/g;
const pageFiles = walk("web", (p) => /\.(ts|tsx)$/.test(p));
const pageFileSet = new Set(pageFiles);
/** The page module a specifier names, with the extension the import leaves out. */
const moduleFile = (target) => [target, target + ".ts", target + ".tsx"].find((path) => pageFileSet.has(path));
const importsOf = new Map();
for (const file of pageFiles) {
  const imported = [];
  importsOf.set(file, imported);
  for (const [, spec] of readFileSync(join(root, file), "utf8").matchAll(specifiers)) {
    let target;
    if (spec.startsWith("@/")) target = "web/" + spec.slice(2);
    else if (spec.startsWith(".")) target = posix.normalize(posix.join(posix.dirname(file), spec));
    else continue;
    const found = moduleFile(target);
    if (found && !isTest(file)) imported.push(found);
    if (!target.startsWith("web/")) {
      if (!isTest(file)) problems.push(`${file}: imports ${spec}, outside the page tree`);
      continue;
    }
    const from = pageLayer(file);
    const to = pageLayer(target);
    if (to > from) {
      problems.push(`${file}: ${PAGE_LAYERS[from]} imports ${PAGE_LAYERS[to]} (${spec})`);
    } else if (from === 1 && to === 1 && !isTest(file)) {
      const [, , ownFeature] = file.split("/");
      const parts = target.split("/");
      if (parts[2] !== ownFeature && parts.length > 4) {
        problems.push(`${file}: reaches into feature ${parts[2]}'s internals (${spec})`);
      }
    }
  }
}

// Circles among the page's modules: a depth-first walk that meets a module still open.
const state = new Map();
function visit(file, path) {
  state.set(file, "open");
  for (const next of importsOf.get(file) ?? []) {
    if (state.get(next) === "open") {
      problems.push(`import circle: ${[...path.slice(path.indexOf(next)), next].join(" -> ")}`);
    } else if (!state.has(next)) {
      visit(next, [...path, next]);
    }
  }
  state.set(file, "done");
}
for (const file of pageFiles) if (!state.has(file)) visit(file, [file]);

// Native tree: a header's folder under include/ names the layer that owns it.
const NATIVE_LAYERS = ["base", "printers", "host"];
const nativeLayer = (path) => NATIVE_LAYERS.indexOf(path.split("/")[1]);
const BASE_HEADERS = new Set(["korvane/result.hpp", "korvane/invocation.hpp", "korvane/win32_text.hpp"]);
const headerLayer = (header) =>
  BASE_HEADERS.has(header) ? 0 : header.startsWith("korvane/printers/") ? 1 : 2;
for (const file of walk("native", (p) => /\.(cpp|hpp|h|cpp\.in)$/.test(p))) {
  for (const [, header] of readFileSync(join(root, file), "utf8").matchAll(/#include\s+[<"](korvane\/[^>"]+)[>"]/g)) {
    const from = nativeLayer(file);
    const to = headerLayer(header);
    if (to > from) problems.push(`${file}: ${NATIVE_LAYERS[from]} includes ${NATIVE_LAYERS[to]} (${header})`);
  }
}

for (const problem of problems) console.error(problem);
if (problems.length > 0) {
  console.error(`layers: ${problems.length} import(s) against the one-way rule`);
  process.exit(1);
}
console.log("layers: page and native imports point one way");
