// The fallback of every receipt: the browser's own print dialog.

export interface BrowserPrintRequest {
  /** Opens the browser's print of the on-screen receipt; called and not waited for. */
  browserTrigger?: (() => unknown) | null;
}

export interface BrowserBridge {
  readonly name: "browser";
  /** Throws only when the caller's trigger throws. */
  print(request?: BrowserPrintRequest): void;
}

interface PrintScope {
  print?: unknown;
}

export function createBrowserBridge(
  scope: () => PrintScope | undefined = () => (typeof window === "undefined" ? undefined : window),
  logError: (message: string, detail: unknown) => void = (message, detail) => console.error(message, detail),
): BrowserBridge {
  return {
    name: "browser",
    print(request) {
      const trigger = request?.browserTrigger;
      if (trigger) {
        const pending = trigger();
        // Not waited for, but a trigger that fails later must still leave a trace.
        if (pending && typeof (pending as PromiseLike<unknown>).then === "function") {
          (pending as PromiseLike<unknown>).then(undefined, (failure) => logError("Browser print failed", failure));
        }
        return;
      }
      const target = scope();
      if (target && typeof target.print === "function") (target.print as () => void).call(target);
    },
  };
}
