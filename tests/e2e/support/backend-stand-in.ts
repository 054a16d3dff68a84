// A loopback stand-in in front of the local backend, for runs in which the backend goes
// away: it passes connections through, refuses them as a stopped backend does, or takes
// them and never answers as a paused one does, until it is told to go on.
import { createConnection, createServer, type Server, type Socket } from "node:net";

export type StandInMode = "forward" | "stopped" | "paused";

export interface BackendStandIn {
  url: string;
  /**
   * Connections passed through earlier are ended when the backend stops or pauses, so no
   * request slips past on a kept-alive connection. Going from paused to forward hands the
   * requests taken meanwhile to the backend: they are answered late, as by a backend that
   * wakes up.
   */
  setMode(mode: StandInMode): Promise<void>;
  close(): Promise<void>;
}

interface Held {
  socket: Socket;
  received: Buffer[];
  keep: (chunk: Buffer) => void;
}

/** `port`: where the stand-in listens; a free one unless given (a page built for a fixed address needs it). */
export async function startBackendStandIn(backendUrl: string, port = 0): Promise<BackendStandIn> {
  const targetPort = Number(new URL(backendUrl).port);
  let current: StandInMode = "forward";
  const sockets = new Set<Socket>();
  const held = new Set<Held>();

  const track = (socket: Socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
    socket.on("error", () => socket.destroy());
  };

  const forward = (socket: Socket, received: readonly Buffer[] = []) => {
    const upstream = createConnection({ host: "127.0.0.1", port: targetPort });
    track(upstream);
    upstream.on("close", () => socket.destroy());
    socket.on("close", () => upstream.destroy());
    for (const chunk of received) upstream.write(chunk);
    socket.pipe(upstream).pipe(socket);
  };

  const onConnection = (socket: Socket) => {
    track(socket);
    if (current === "forward") return forward(socket);
    const entry: Held = { socket, received: [], keep: (chunk) => entry.received.push(chunk) };
    socket.on("data", entry.keep);
    socket.on("close", () => held.delete(entry));
    held.add(entry);
  };

  let server: Server;
  const listen = (wanted: number) =>
    new Promise<number>((resolve, reject) => {
      server = createServer(onConnection);
      server.once("error", reject);
      server.listen({ port: wanted, host: "127.0.0.1", exclusive: true }, () => {
        const address = server.address();
        resolve(typeof address === "object" && address !== null ? address.port : wanted);
      });
    });
  const stopListening = () => new Promise<void>((resolve) => server.close(() => resolve()));
  const listening = await listen(port);

  return {
    url: `http://127.0.0.1:${listening}`,
    async setMode(mode) {
      const previous = current;
      if (mode === previous) return;
      current = mode;
      if (previous === "paused" && mode === "forward") {
        for (const entry of [...held]) {
          held.delete(entry);
          entry.socket.off("data", entry.keep);
          forward(entry.socket, entry.received);
        }
        return;
      }
      if (mode !== "forward") for (const socket of [...sockets]) socket.destroy();
      if (mode === "stopped") await stopListening();
      if (previous === "stopped") await listen(listening);
    },
    async close() {
      for (const socket of [...sockets]) socket.destroy();
      if (current !== "stopped") await stopListening();
    },
  };
}
