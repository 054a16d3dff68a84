// A scripted QZ Tray page client for bridge and print manager tests.
import { vi } from "vitest";
import type { QzTrayClient } from "@/features/till/bridges/qz-tray-bridge";

export type Resolver = (resolve: (value: string) => void, reject: (failure: unknown) => void) => void;

/** A scripted agent client: `agentUp` decides whether a connection attempt succeeds. */
export function fakeAgent() {
  const agent = {
    active: false,
    /** True while a connection attempt is under way; the client counts it as active. */
    opening: false,
    agentUp: true,
    printers: ["Front", "Back"] as unknown,
    defaultPrinter: "Front" as unknown,
    /** When set, connection attempts wait for it. */
    gate: null as Promise<void> | null,
    events: [] as string[],
    certHandler: null as Resolver | null,
    signFactory: null as ((toSign: string) => Resolver) | null,
    client: null as unknown as QzTrayClient,
  };
  agent.client = {
    websocket: {
      isActive: () => agent.active || agent.opening,
      connect: vi.fn(async () => {
        agent.events.push("connect");
        agent.opening = true;
        try {
          if (agent.gate) await agent.gate;
          if (!agent.agentUp) throw new Error("Unable to establish connection with QZ");
          agent.active = true;
        } finally {
          agent.opening = false;
        }
      }),
    },
    security: {
      setCertificatePromise: vi.fn((handler: Resolver) => {
        agent.events.push("certificate");
        agent.certHandler = handler;
      }),
      setSignatureAlgorithm: vi.fn(),
      setSignaturePromise: vi.fn((factory: (toSign: string) => Resolver) => {
        agent.signFactory = factory;
      }),
    },
    printers: {
      find: vi.fn(async () => agent.printers),
      getDefault: vi.fn(async () => agent.defaultPrinter),
    },
    configs: { create: vi.fn((printer: string, options: Record<string, unknown>) => ({ printer, options })) },
    print: vi.fn(async () => undefined),
  };
  return agent;
}
