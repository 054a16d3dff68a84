// Gives a Node test a browser document for rendering screens, without replacing the
// rest of Node's globals the way the jsdom test environment does (the in-process
// backend gateway needs Node's own). Import it before Testing Library.
import { createRequire } from "node:module";

interface JsdomModule {
  JSDOM: new (html: string, options: { url: string; pretendToBeVisual: boolean }) => { window: { close(): void } };
}

// jsdom ships without type declarations; only its constructor is used here.
const { JSDOM } = createRequire(import.meta.url)("jsdom") as JsdomModule;

const DOM_GLOBALS = [
  "window",
  "document",
  "navigator",
  "Event",
  "KeyboardEvent",
  "FocusEvent",
  "MouseEvent",
  "HTMLElement",
  "HTMLInputElement",
  "HTMLSelectElement",
  "Node",
  "Element",
  "getComputedStyle",
  "requestAnimationFrame",
  "cancelAnimationFrame",
] as const;

const dom = new JSDOM("<!doctype html><html><body></body></html>", { url: "http://127.0.0.1/", pretendToBeVisual: true });
const scope = globalThis as Record<string, unknown>;
const installed: string[] = [];
for (const key of DOM_GLOBALS) {
  if (key in scope) continue;
  const value = (dom.window as unknown as Record<string, unknown>)[key];
  scope[key] = typeof value === "function" && /^[a-z]/.test(key) ? value.bind(dom.window) : value;
  installed.push(key);
}
scope.IS_REACT_ACT_ENVIRONMENT = true;

/** Takes the document away again, so later test files in this worker see plain Node. */
export function uninstallDocument(): void {
  for (const key of installed) delete scope[key];
  delete scope.IS_REACT_ACT_ENVIRONMENT;
  dom.window.close();
}
