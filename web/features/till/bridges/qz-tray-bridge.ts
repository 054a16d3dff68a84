// Prints through the QZ Tray print agent on this computer. Its client library is loaded
// on first use only, so pages that never print through the agent never fetch it.
import type { BridgeSecurity, DeviceBridge } from "./device-bridge";

/** Connection options of the agent's client; `host` replaces its own list of host names. */
export interface QzConnectOptions {
  retries: number;
  delay: number;
  host?: string[];
}

type Resolver<T> = (resolve: (value: T) => void, reject: (failure: unknown) => void) => void;

/** The part of the agent's page client that the bridge uses. */
export interface QzTrayClient {
  websocket: {
    /** True while a connection is open or opening. */
    isActive(): boolean;
    connect(options: QzConnectOptions): Promise<unknown>;
  };
  security: {
    setCertificatePromise(handler: Resolver<string>): void;
    setSignatureAlgorithm?: (algorithm: string) => void;
    setSignaturePromise(factory: (toSign: string) => Resolver<string>): void;
  };
  printers: {
    find(): Promise<unknown>;
    getDefault(): Promise<unknown>;
  };
  configs: {
    create(printer: string, options: Record<string, unknown>): unknown;
  };
  print(config: unknown, data: unknown[]): Promise<unknown>;
}

export interface QzTrayBridgeDeps {
  loadClient: () => Promise<QzTrayClient>;
  now: () => number;
  fetch: (url: string, init: RequestInit) => Promise<Pick<Response, "ok" | "status" | "text">>;
  /**
   * Host names the agent is looked for on, in order. Empty or absent keeps the client's own
   * list, whose second name is a public DNS name pointing at this machine; tests and CI
   * give loopback names only, so nothing outside this machine is ever looked up.
   */
  hosts?: readonly string[];
}

/** The host list of a build setting: names separated by commas, blanks ignored. */
export function parseAgentHosts(setting: unknown): string[] {
  if (typeof setting !== "string") return [];
  return setting
    .split(",")
    .map((name) => name.trim())
    .filter((name) => name !== "");
}

/** How long an availability answer is repeated without contacting the agent. */
export const QZ_AVAILABILITY_TTL_MS = 15_000;
const NO_PRINTER = "No printer selected and no system default found.";

/** The library as a chunk of its own: the dynamic import is what keeps it out of the main bundle. */
export async function loadQzTrayClient(): Promise<QzTrayClient> {
  const module = (await import("qz-tray")) as { default?: unknown };
  return (module.default ?? module) as QzTrayClient;
}

export function createQzTrayBridge(deps: QzTrayBridgeDeps): DeviceBridge {
  let clientLoad: Promise<QzTrayClient> | null = null;
  let securitySetUp = false;
  // The set-up under way. The handlers are installed in the same turn as the library
  // load settles, ahead of any operation that waited for that load after the set-up began.
  let securityPending: Promise<void> | null = null;
  let availability: { value: boolean; at: number } | null = null;
  let connecting: Promise<unknown> | null = null;

  function client(): Promise<QzTrayClient> {
    if (!clientLoad) {
      const load = deps.loadClient();
      clientLoad = load;
      // A failed load is forgotten so the next operation tries again; the failure itself
      // goes to whoever waited for this load.
      load.catch(() => {
        if (clientLoad === load) clientLoad = null;
      });
    }
    return clientLoad;
  }

  async function fetchText(url: string, init: RequestInit, label: string): Promise<string> {
    const answer = await deps.fetch(url, init);
    if (!answer.ok) throw new Error(`${label} ${answer.status}`);
    return answer.text();
  }

  async function setUpSecurity(qz: QzTrayClient, security: BridgeSecurity): Promise<void> {
    const certUrl = security.certUrl || null;
    const signUrl = security.signUrl || null;
    if (certUrl) {
      qz.security.setCertificatePromise((resolve, reject) => {
        fetchText(certUrl, { cache: "no-store" }, "cert").then(resolve, reject);
      });
      if (signUrl) {
        if (typeof qz.security.setSignatureAlgorithm === "function") qz.security.setSignatureAlgorithm("SHA512");
        qz.security.setSignaturePromise((toSign) => (resolve, reject) => {
          fetchText(signUrl, { method: "POST", headers: { "Content-Type": "text/plain" }, body: toSign }, "sign").then(
            resolve,
            reject,
          );
        });
      }
    }
    securitySetUp = true;
  }

  /** Starts a connection attempt that every other operation wanting a connection joins. */
  function connect(qz: QzTrayClient, timing: { retries: number; delay: number }): Promise<unknown> {
    const hosts = deps.hosts ?? [];
    const attempt = qz.websocket.connect(hosts.length > 0 ? { ...timing, host: [...hosts] } : timing);
    connecting = attempt;
    const forget = () => {
      if (connecting === attempt) connecting = null;
    };
    attempt.then(forget, forget);
    return attempt;
  }

  async function ensureConnected(): Promise<QzTrayClient> {
    const qz = await client();
    if (connecting) await connecting;
    // A retry one second after a failed first attempt covers an agent that is just starting.
    else if (!qz.websocket.isActive()) await connect(qz, { retries: 1, delay: 1 });
    return qz;
  }

  return {
    name: "qz_tray",

    configureSecurity(security) {
      if (securitySetUp) return Promise.resolve();
      if (!securityPending) {
        const pending = client().then((qz) => setUpSecurity(qz, security));
        securityPending = pending;
        pending.catch(() => {
          if (securityPending === pending) securityPending = null;
        });
      }
      return securityPending;
    },

    invalidate() {
      availability = null;
    },

    async isAvailable() {
      if (availability && deps.now() - availability.at < QZ_AVAILABILITY_TTL_MS) return availability.value;
      let value = false;
      try {
        const qz = await client();
        if (connecting) {
          // The client counts a socket that is still opening as active, so an attempt
          // under way says nothing yet: its outcome is the answer.
          await connecting.catch(() => undefined);
          value = qz.websocket.isActive();
        } else if (qz.websocket.isActive()) {
          value = true;
        } else {
          // One quick attempt with no pause: a sale must not wait on a dead agent.
          await connect(qz, { retries: 0, delay: 0 });
          value = qz.websocket.isActive();
        }
      } catch {
        value = false;
      }
      availability = { value, at: deps.now() };
      return value;
    },

    async listPrinters() {
      try {
        const qz = await ensureConnected();
        const found = await qz.printers.find();
        if (Array.isArray(found)) return found.filter((name): name is string => typeof name === "string");
        if (typeof found === "string" && found !== "") return [found];
        return [];
      } catch {
        return [];
      }
    },

    async getDefaultPrinter() {
      try {
        const qz = await ensureConnected();
        const name = await qz.printers.getDefault();
        return typeof name === "string" && name !== "" ? name : null;
      } catch {
        return null;
      }
    },

    printRaw(printerName, dataBase64) {
      return printRawThroughAgent(printerName, dataBase64);
    },

    openCashDrawer(printerName, dataBase64) {
      return printRawThroughAgent(printerName, dataBase64);
    },
  };

  async function printRawThroughAgent(printerName: string, dataBase64: string): Promise<void> {
    const qz = await ensureConnected();
    let target = printerName;
    if (target === "") {
      const fallback = await qz.printers.getDefault();
      target = typeof fallback === "string" ? fallback : "";
    }
    if (target === "") throw new Error(NO_PRINTER);
    const config = qz.configs.create(target, { encoding: "UTF-8" });
    await qz.print(config, [{ type: "raw", format: "command", flavor: "base64", data: dataBase64 }]);
  }
}
