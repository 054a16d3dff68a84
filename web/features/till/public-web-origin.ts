// The address under which customers and station devices reach the web edition. Inside the
// desktop host the page's own origin is internal (korvane://localhost) and useless to
// another device, so links and instructions use the configured origin there.
import { isDesktopShell } from "@/shared/shell/native-shell";

/** Used when the build names no public origin and the page's own origin is not a web one. */
export const FALLBACK_PUBLIC_WEB_ORIGIN = "https://app.korvanepos.com";

/** Scheme and host of an http(s) address, or null for anything else. */
export function webOriginOf(value: unknown): string | null {
  if (typeof value !== "string" || value.trim() === "") return null;
  try {
    const url = new URL(value.trim());
    return url.protocol === "https:" || url.protocol === "http:" ? url.origin : null;
  } catch {
    return null;
  }
}

interface OriginSources {
  setting?: unknown;
  pageOrigin?: string | null;
  desktop?: boolean;
}

/**
 * The build setting VITE_PUBLIC_WEB_ORIGIN when it holds a web address; else, in a plain
 * browser, the page's own origin; else the product's public address.
 */
export function getPublicWebOrigin(sources: OriginSources = currentSources()): string {
  const configured = webOriginOf(sources.setting);
  if (configured) return configured;
  if (!sources.desktop) {
    const own = webOriginOf(sources.pageOrigin);
    if (own) return own;
  }
  return FALLBACK_PUBLIC_WEB_ORIGIN;
}

function currentSources(): OriginSources {
  let pageOrigin: string | null = null;
  try {
    pageOrigin = typeof location === "undefined" ? null : location.origin;
  } catch {
    pageOrigin = null;
  }
  return { setting: import.meta.env.VITE_PUBLIC_WEB_ORIGIN, pageOrigin, desktop: isDesktopShell() };
}
