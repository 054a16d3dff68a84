import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeAgent, type Resolver } from "@/features/till/testing/fake-qz-tray";
import { createQzTrayBridge, parseAgentHosts, type QzTrayBridgeDeps, type QzTrayClient } from "./qz-tray-bridge";

describe("QZ Tray bridge", () => {
  let agent: ReturnType<typeof fakeAgent>;
  let clock: number;
  let deps: QzTrayBridgeDeps;

  beforeEach(() => {
    agent = fakeAgent();
    clock = 0;
    deps = {
      loadClient: vi.fn(async () => agent.client),
      now: () => clock,
      fetch: vi.fn(),
    };
  });

  describe("where the agent is looked for", () => {
    it("passes the configured host names to every connection attempt, and none when there are none", async () => {
      const pinned = createQzTrayBridge({ ...deps, hosts: parseAgentHosts(" localhost , ,127.0.0.1") });
      agent.agentUp = false;
      await pinned.isAvailable();
      await pinned.listPrinters();
      expect(agent.client.websocket.connect).toHaveBeenNthCalledWith(1, { retries: 0, delay: 0, host: ["localhost", "127.0.0.1"] });
      expect(agent.client.websocket.connect).toHaveBeenNthCalledWith(2, { retries: 1, delay: 1, host: ["localhost", "127.0.0.1"] });

      await createQzTrayBridge({ ...deps, hosts: parseAgentHosts(undefined) }).isAvailable();
      expect(agent.client.websocket.connect).toHaveBeenLastCalledWith({ retries: 0, delay: 0 });
    });
  });

  describe("availability", () => {
    it("repeats an answer for 15 000 ms; invalidate and age make a fresh test", async () => {
      const bridge = createQzTrayBridge(deps);
      agent.agentUp = false;
      expect(await bridge.isAvailable()).toBe(false);
      expect(agent.client.websocket.connect).toHaveBeenCalledWith({ retries: 0, delay: 0 });

      agent.agentUp = true;
      clock = 14_999;
      expect(await bridge.isAvailable()).toBe(false);
      expect(agent.client.websocket.connect).toHaveBeenCalledTimes(1);

      bridge.invalidate();
      expect(await bridge.isAvailable()).toBe(true);
      expect(agent.client.websocket.connect).toHaveBeenCalledTimes(2);

      agent.active = false;
      agent.agentUp = false;
      clock += 15_000;
      expect(await bridge.isAvailable()).toBe(false);
    });

    it("answers true for an open connection without a new attempt", async () => {
      agent.active = true;
      expect(await createQzTrayBridge(deps).isAvailable()).toBe(true);
      expect(agent.client.websocket.connect).not.toHaveBeenCalled();
    });

    it("forgets a failed library load so the next operation loads again", async () => {
      vi.mocked(deps.loadClient).mockRejectedValueOnce(new Error("chunk failed"));
      const bridge = createQzTrayBridge(deps);
      expect(await bridge.isAvailable()).toBe(false);
      bridge.invalidate();
      expect(await bridge.isAvailable()).toBe(true);
      expect(deps.loadClient).toHaveBeenCalledTimes(2);
    });
  });

  it("shares one connection attempt, with one retry after a second, among waiting operations", async () => {
    let open: () => void = () => undefined;
    agent.gate = new Promise((resolve) => (open = resolve));
    const bridge = createQzTrayBridge(deps);
    const work = Promise.all([bridge.listPrinters(), bridge.getDefaultPrinter(), bridge.printRaw("Back", "AAA=")]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    open();
    expect(await work).toEqual([["Front", "Back"], "Front", undefined]);
    expect(agent.client.websocket.connect).toHaveBeenCalledTimes(1);
    expect(agent.client.websocket.connect).toHaveBeenCalledWith({ retries: 1, delay: 1 });
    expect(deps.loadClient).toHaveBeenCalledTimes(1);
  });

  describe("printing", () => {
    it("prints the base64 text as one raw command entry", async () => {
      await createQzTrayBridge(deps).printRaw("Back", "G3AAGfo=");
      expect(agent.client.configs.create).toHaveBeenCalledWith("Back", { encoding: "UTF-8" });
      expect(agent.client.print).toHaveBeenCalledWith({ printer: "Back", options: { encoding: "UTF-8" } }, [
        { type: "raw", format: "command", flavor: "base64", data: "G3AAGfo=" },
      ]);
    });

    it("uses the agent's default printer for an empty name, and fails without one", async () => {
      const bridge = createQzTrayBridge(deps);
      await bridge.openCashDrawer("", "G3AAGfo=");
      expect(agent.client.configs.create).toHaveBeenCalledWith("Front", { encoding: "UTF-8" });
      agent.defaultPrinter = null;
      await expect(bridge.printRaw("", "AAA=")).rejects.toThrow("No printer selected and no system default found.");
    });

    it("hands on the agent's failure", async () => {
      vi.mocked(agent.client.print).mockRejectedValueOnce(new Error("Printer Front not found"));
      await expect(createQzTrayBridge(deps).printRaw("Front", "AAA=")).rejects.toThrow("Printer Front not found");
    });
  });

  it.each([
    ["a single name", "Front", ["Front"], "Front"],
    ["nothing", null, [], null],
  ])("lists %s as a list", async (_name, found, list, defaultName) => {
    agent.printers = found;
    agent.defaultPrinter = found;
    const bridge = createQzTrayBridge(deps);
    expect(await bridge.listPrinters()).toEqual(list);
    expect(await bridge.getDefaultPrinter()).toBe(defaultName);
  });

  it("answers an empty list and null when the agent cannot be reached", async () => {
    agent.agentUp = false;
    const bridge = createQzTrayBridge(deps);
    expect(await bridge.listPrinters()).toEqual([]);
    expect(await bridge.getDefaultPrinter()).toBeNull();
  });

  describe("security", () => {
    const answer = (status: number, text: string) => ({ ok: status < 300, status, text: async () => text });
    const run = (resolver: Resolver | null) =>
      new Promise<string>((resolve, reject) => {
        if (!resolver) throw new Error("no handler installed");
        resolver(resolve, reject);
      });

    it("fetches the certificate uncached and signs by POST", async () => {
      vi.mocked(deps.fetch).mockResolvedValueOnce(answer(200, "CERT")).mockResolvedValueOnce(answer(200, "SIG"));
      await createQzTrayBridge(deps).configureSecurity({ certUrl: "/qz/cert", signUrl: "/qz/sign" });

      expect(await run(agent.certHandler)).toBe("CERT");
      expect(deps.fetch).toHaveBeenLastCalledWith("/qz/cert", { cache: "no-store" });
      expect(agent.client.security.setSignatureAlgorithm).toHaveBeenCalledWith("SHA512");
      expect(await run(agent.signFactory?.("to sign") ?? null)).toBe("SIG");
      expect(deps.fetch).toHaveBeenLastCalledWith("/qz/sign", {
        method: "POST",
        headers: { "Content-Type": "text/plain" },
        body: "to sign",
      });
    });

    it("fails the handlers with the status of a refused answer", async () => {
      vi.mocked(deps.fetch).mockResolvedValueOnce(answer(404, "")).mockResolvedValueOnce(answer(500, ""));
      await createQzTrayBridge(deps).configureSecurity({ certUrl: "/qz/cert", signUrl: "/qz/sign" });
      await expect(run(agent.certHandler)).rejects.toThrow("cert 404");
      await expect(run(agent.signFactory?.("x") ?? null)).rejects.toThrow("sign 500");
    });

    it("installs nothing without the build settings and no signer without a certificate", async () => {
      const bridge = createQzTrayBridge(deps);
      await bridge.configureSecurity({ certUrl: "", signUrl: "/qz/sign" });
      await bridge.configureSecurity({ certUrl: "/qz/cert" });
      expect(agent.client.security.setCertificatePromise).not.toHaveBeenCalled();
      expect(agent.client.security.setSignaturePromise).not.toHaveBeenCalled();
    });
  });
});
