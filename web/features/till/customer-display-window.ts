// Opening the till's customer display page in its own window, on the first secondary
// screen when the browser can say where that is, and whether such a screen exists.
import { useCallback, useEffect, useState } from "react";

export const CUSTOMER_DISPLAY_PATH = "/customer-display";
export const CUSTOMER_DISPLAY_WINDOW_NAME = "korvane-customer-display";
export const POPUP_WIDTH_LIMIT = 1280;
export const POPUP_HEIGHT_LIMIT = 800;

export type CustomerDisplayOpenResult = "second_screen" | "popup" | "blocked";

/** One screen as the Window Management API lists it. */
export interface ScreenDetailed {
  isPrimary?: boolean;
  availLeft?: number;
  availTop?: number;
  availWidth?: number;
  availHeight?: number;
}

/** The slice of the window these operations use; tests hand in a fake. */
export interface DisplayWindowScope {
  open(url: string, target: string, features: string): unknown;
  getScreenDetails?: () => Promise<{ screens?: readonly ScreenDetailed[] }>;
  screen?: { availWidth?: number; availHeight?: number; isExtended?: boolean };
}

function pageScope(): DisplayWindowScope | null {
  return typeof window === "undefined" ? null : (window as unknown as DisplayWindowScope);
}

function limited(measure: number | undefined, limit: number): number {
  // A browser that reports no size (or zero) gets the full limit rather than a sliver.
  return typeof measure === "number" && Number.isFinite(measure) && measure > 0 ? Math.min(limit, measure) : limit;
}

async function firstSecondaryScreen(scope: DisplayWindowScope): Promise<ScreenDetailed | null> {
  if (typeof scope.getScreenDetails !== "function") return null;
  try {
    // May ask the user for the window-management permission first; a refusal rejects.
    const details = await scope.getScreenDetails();
    return details.screens?.find((screen) => screen.isPrimary === false) ?? null;
  } catch {
    return null;
  }
}

function tryOpen(scope: DisplayWindowScope, features: string): boolean {
  try {
    return Boolean(scope.open(CUSTOMER_DISPLAY_PATH, CUSTOMER_DISPLAY_WINDOW_NAME, features));
  } catch {
    return false;
  }
}

/**
 * Opens the customer display window; call it from a user's click. Resolves "second_screen",
 * "popup" or "blocked" and never rejects. The window is not held: it lives on its own.
 */
export async function openCustomerDisplayWindow(scope: DisplayWindowScope | null = pageScope()): Promise<CustomerDisplayOpenResult> {
  if (!scope) return "blocked";
  const secondary = await firstSecondaryScreen(scope);
  if (secondary) {
    const placed =
      `popup=yes,left=${String(secondary.availLeft)},top=${String(secondary.availTop)}` +
      `,width=${String(secondary.availWidth)},height=${String(secondary.availHeight)}`;
    if (tryOpen(scope, placed)) return "second_screen";
  }
  let availWidth: number | undefined;
  let availHeight: number | undefined;
  try {
    availWidth = scope.screen?.availWidth;
    availHeight = scope.screen?.availHeight;
  } catch {
    availWidth = undefined;
    availHeight = undefined;
  }
  const width = limited(availWidth, POPUP_WIDTH_LIMIT);
  const height = limited(availHeight, POPUP_HEIGHT_LIMIT);
  return tryOpen(scope, `popup=yes,width=${width},height=${height}`) ? "popup" : "blocked";
}

export interface ScreenDetailsState {
  /** The browser offers the Window Management API. */
  supported: boolean;
  /** The desktop spans more than one screen. */
  extended: boolean;
  /** Looks again; a screen attached later shows only after this. */
  refresh: () => void;
}

function evaluateScreens(scope: DisplayWindowScope | null): { supported: boolean; extended: boolean } {
  if (!scope) return { supported: false, extended: false };
  const supported = typeof scope.getScreenDetails === "function";
  let extended = false;
  try {
    extended = scope.screen?.isExtended === true;
  } catch {
    extended = false;
  }
  return { supported, extended };
}

/** Whether a second screen can be used for the customer display; evaluated on mount and on refresh. */
export function useScreenDetails(scope: DisplayWindowScope | null = pageScope()): ScreenDetailsState {
  const [flags, setFlags] = useState({ supported: false, extended: false });
  const refresh = useCallback(() => {
    const next = evaluateScreens(scope);
    setFlags((current) => (current.supported === next.supported && current.extended === next.extended ? current : next));
  }, [scope]);
  useEffect(() => {
    refresh();
  }, [refresh]);
  return { ...flags, refresh };
}
