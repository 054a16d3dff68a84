// Several gateway processes on one port (PostgreSQL only): one Node process runs out
// of CPU well before the database server does. Every process answers REST, auth and
// functions; realtime channels keep their members in memory, so every realtime
// connection is handed to one process (the oldest one running), which holds all of them.
import cluster, { type Worker } from "node:cluster";
import type { IncomingHttpHeaders, IncomingMessage } from "node:http";
import net, { type Socket } from "node:net";
import type { Duplex } from "node:stream";
import { guardSocket } from "./realtime";
import type { Gateway } from "./server";

const HANDOVER = "korvane:realtime-connection";

interface Handover {
  kind: typeof HANDOVER;
  method: string;
  url: string;
  headers: IncomingHttpHeaders;
  head: string;
}

function isHandover(message: unknown): message is Handover {
  return typeof message === "object" && message !== null && (message as { kind?: unknown }).kind === HANDOVER;
}

type ReadableHandle = { reading?: boolean; readStop?: () => number };

/**
 * Stops this process reading a connection it passes on. Node keeps a passed connection
 * open in the sending process until the receiving one acknowledges it, and goes on
 * reading it meanwhile, throwing away what it reads; a client that writes as soon as
 * the receiving process has answered its upgrade (a realtime join) lost that first
 * message whenever the acknowledgement came late. Unread, the bytes wait in the
 * connection for the process that holds it now.
 */
function stopReading(socket: Socket) {
  const handle = (socket as unknown as { _handle?: ReadableHandle | null })._handle;
  if (!handle || typeof handle.readStop !== "function") return;
  handle.reading = false;
  handle.readStop();
}

/**
 * Fails when this Node release no longer offers what `stopReading` uses (an internal
 * of its TCP handles): the hand-over would then lose a client's first message again,
 * silently. Looked at on a listening socket, whose handle is of the connections' kind.
 */
export async function checkHandOverSupport(): Promise<void> {
  const probe = net.createServer();
  probe.on("error", () => undefined);
  await new Promise<void>((resolve, reject) => {
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => resolve());
  });
  const handle = (probe as unknown as { _handle?: ReadableHandle | null })._handle;
  const supported = typeof handle?.readStop === "function";
  await new Promise<void>((resolve) => probe.close(() => resolve()));
  if (!supported) {
    throw new Error(
      `Node ${process.version} offers no readStop() on TCP handles, which handing realtime connections between processes needs; run one process (KORVANE_WORKERS=1) or another Node release`,
    );
  }
}

/**
 * In the primary: forks `count` workers and relays realtime connections to the oldest
 * one still running. Answers the URL once every worker listens. A worker that dies is
 * replaced.
 */
export async function startWorkers(count: number, log: (line: string) => void): Promise<{ url: string; stop(graceMs: number): Promise<void> }> {
  await checkHandOverSupport();
  let stopping = false;
  const listening = new Set<number>();
  const realtimeWorker = (): Worker | undefined =>
    Object.values(cluster.workers ?? {})
      .filter((worker): worker is Worker => worker !== undefined && listening.has(worker.id) && worker.isConnected())
      .sort((x, y) => x.id - y.id)[0];

  // A message to a process whose channel has just closed (it is ending) is reported as
  // an error of that process; without a listener it would end this one.
  cluster.on("fork", (worker) => worker.on("error", (error: Error) => log(`backend: gateway process ${worker.process.pid}: ${error.message}`)));
  cluster.on("message", (_worker, message: unknown, handle: unknown) => {
    if (!isHandover(message) || !handle) return;
    const socket = handle as Socket;
    guardSocket(socket);
    stopReading(socket);
    const target = realtimeWorker();
    // Sending takes the connection's handle from this process's socket object; destroying
    // that object afterwards closes nothing but reports it closed. Without that report the
    // process that accepted the connection waits for it for ever when its server closes.
    if (target) target.send(message, socket, undefined, () => socket.destroy());
    else socket.destroy();
  });

  return new Promise((resolve, reject) => {
    let url: string | null = null;
    cluster.on("listening", (worker, address) => {
      listening.add(worker.id);
      url ??= `http://127.0.0.1:${address.port}`;
      if (listening.size === count) {
        resolve({
          url,
          async stop(graceMs: number) {
            stopping = true;
            const running = Object.values(cluster.workers ?? {}).filter(
              (worker): worker is Worker => worker !== undefined && !worker.isDead(),
            );
            await Promise.all(
              running.map(
                (worker) =>
                  new Promise<void>((done) => {
                    // A process that has not ended within the grace time is killed.
                    const kill = setTimeout(() => worker.process.kill("SIGKILL"), graceMs);
                    worker.once("exit", () => {
                      clearTimeout(kill);
                      done();
                    });
                    worker.process.kill("SIGTERM");
                  }),
              ),
            );
          },
        });
      }
    });
    cluster.on("exit", (worker, code, signal) => {
      listening.delete(worker.id);
      if (stopping) return;
      if (url === null) {
        reject(new Error(`a gateway process exited while starting (${signal ?? code})`));
        return;
      }
      log(`backend: gateway process ${worker.process.pid} exited (${signal ?? code}); starting another`);
      cluster.fork();
    });
    for (let index = 0; index < count; index += 1) cluster.fork();
  });
}

/** In a worker: sends each realtime connection to the primary, which passes it on. */
export function handOverRealtime(request: IncomingMessage, socket: Duplex, head: Buffer) {
  const message: Handover = {
    kind: HANDOVER,
    method: request.method ?? "GET",
    url: request.url ?? "/",
    headers: request.headers,
    head: head.toString("base64"),
  };
  if (!process.send) {
    socket.destroy();
    return;
  }
  stopReading(socket as Socket);
  process.send(message, socket as Socket, {}, (error) => {
    if (error) socket.destroy();
  });
}

/** In a worker: takes the realtime connections the primary passes to it. */
export function takeRealtimeConnections(gateway: Gateway) {
  process.on("message", (message: unknown, handle: unknown) => {
    if (!isHandover(message) || !handle) return;
    const socket = handle as Socket;
    guardSocket(socket);
    // The upgrade request as read by the worker that accepted the connection.
    const request = { method: message.method, url: message.url, headers: message.headers } as IncomingMessage;
    if (!gateway.realtime.handleUpgrade(request, socket, Buffer.from(message.head, "base64"))) socket.destroy();
  });
}
