// Where the page runs: inside the desktop host, inside the native mobile shell, or in a
// plain browser. The host's bridge object is detected by its presence, never assumed, so
// the same build serves every edition.

/** The invoke operation of the desktop host's bridge: rejects with a bare error text. */
export type DesktopInvoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

interface DesktopBridgeObject {
  core?: { invoke?: unknown };
}

interface MobileShellObject {
  isNativePlatform?: unknown;
}

type ShellScope = {
  __KORVANE__?: DesktopBridgeObject | null;
  Capacitor?: MobileShellObject | null;
};

function currentScope(): ShellScope {
  return globalThis as unknown as ShellScope;
}

/** True when the desktop host's bridge object is present in the page. */
export function isDesktopShell(scope: ShellScope = currentScope()): boolean {
  try {
    const bridge = scope.__KORVANE__;
    return typeof bridge === "object" && bridge !== null;
  } catch {
    return false;
  }
}

/** True inside the native mobile shell: its object is present and reports a native platform. */
export function isMobileShell(scope: ShellScope = currentScope()): boolean {
  try {
    const shell = scope.Capacitor;
    if (typeof shell !== "object" || shell === null) return false;
    return typeof shell.isNativePlatform === "function" && (shell.isNativePlatform as () => unknown)() === true;
  } catch {
    return false;
  }
}

/** True inside either native shell; false in a plain browser. Never throws. */
export function isNativeShell(scope: ShellScope = currentScope()): boolean {
  return isDesktopShell(scope) || isMobileShell(scope);
}

/** The host's invoke operation, or undefined when the page runs anywhere else. */
export function getDesktopInvoke(scope: ShellScope = currentScope()): DesktopInvoke | undefined {
  if (!isDesktopShell(scope)) return undefined;
  const core = scope.__KORVANE__?.core;
  if (typeof core !== "object" || core === null || typeof core.invoke !== "function") return undefined;
  const invoke = core.invoke as (command: string, args?: Record<string, unknown>) => Promise<unknown>;
  return (command, args) => invoke.call(core, command, args);
}
