// Imported first by every process of a backend under test (`--import`): holds back each
// hand-over of a realtime connection whose upgrade URL carries `hold-handover` until the
// client's next bytes have reached the connection, so that they arrive while the
// connection is on its way between processes: the moment a process that kept reading
// it would take them and lose them. Every hold is reported on stderr as
// "hand-over held: <client port>", for the test to know when to write.
import cluster, { Worker } from "node:cluster";
import { readFileSync } from "node:fs";
import type { Socket } from "node:net";

const MARK = "hold-handover";
// A hold never outlasts this, whatever the client does.
const HOLD_BOUND_MS = 60_000;

type Send = (message: unknown, handle?: unknown, options?: unknown, callback?: (error: Error | null) => void) => boolean;

/** Bytes the kernel holds for the connection, unread by any process (its receive queue). */
function unreadBytes(socket: Socket): number {
  const local = (socket.localPort ?? 0).toString(16).toUpperCase().padStart(4, "0");
  const remote = (socket.remotePort ?? 0).toString(16).toUpperCase().padStart(4, "0");
  for (const line of readFileSync("/proc/net/tcp", "utf8").split("\n").slice(1)) {
    const fields = line.trim().split(/\s+/);
    if (fields[1]?.endsWith(`:${local}`) && fields[2]?.endsWith(`:${remote}`)) return parseInt(fields[4]?.split(":")[1] ?? "0", 16);
  }
  return 0;
}

function marked(message: unknown): boolean {
  const url = (message as { url?: unknown } | null)?.url;
  return typeof url === "string" && url.includes(MARK);
}

function holding(send: Send): Send {
  return function (this: unknown, message, handle, options, callback) {
    if (!marked(message) || !handle) return send.call(this, message, handle, options, callback);
    const socket = handle as Socket;
    process.stderr.write(`hand-over held: ${socket.remotePort}\n`);
    const until = Date.now() + HOLD_BOUND_MS;
    const wait = () => {
      // Read by this process (it still reads the connection) or waiting in the kernel.
      if (socket.readableLength > 0 || unreadBytes(socket) > 0 || Date.now() > until) {
        // One more turn through the event loop's poll phase, in which a process that
        // still reads the connection takes the bytes, before the connection leaves.
        setImmediate(() => send.call(this, message, handle, options, callback));
      } else {
        setTimeout(wait, 5);
      }
    };
    wait();
    return true;
  };
}

if (cluster.isPrimary) {
  Worker.prototype.send = holding(Worker.prototype.send as Send) as typeof Worker.prototype.send;
} else if (process.send) {
  process.send = holding(process.send.bind(process) as Send) as typeof process.send;
}
