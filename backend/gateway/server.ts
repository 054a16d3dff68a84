// The gateway: one loopback HTTP server carrying the REST, auth, functions and
// realtime interfaces over one database.
import type { AddressInfo } from "node:net";
import type { IncomingMessage, Server } from "node:http";
import type { Duplex } from "node:stream";
import { serve } from "@hono/node-server";
import { Hono } from "hono";
import { mountAuth } from "./auth";
import type { Database } from "./db";
import { mountFunctions } from "./functions";
import { corsFor, limitBody } from "./http";
import { migrate } from "./migrate";
import { guardSocket, RealtimeServer } from "./realtime";
import { mountRest } from "./rest";
import { loadSchema, type SchemaCache } from "./schema";
import { Tokens } from "./tokens";

export const MAX_BODY_BYTES = 1024 * 1024;
// How long close() waits for the listening socket's release after closing every connection.
const CLOSE_WAIT_MS = 500;

export const DEFAULT_CORS_ORIGINS = [
  "http://127.0.0.1:5173",
  "http://localhost:5173",
  "http://127.0.0.1:4173",
  "http://localhost:4173",
  "http://korvane.localhost",
  // The desktop host serves its pages under this origin.
  "korvane://localhost",
];

export interface GatewayOptions {
  db: Database;
  jwtSecret: string;
  anonKey: string;
  corsOrigins?: string[];
  log?: (line: string) => void;
  /** Where upgrade requests go instead of this gateway's own realtime server. */
  upgrades?: (request: IncomingMessage, socket: Duplex, head: Buffer) => void;
}

export interface Gateway {
  app: Hono;
  tokens: Tokens;
  realtime: RealtimeServer;
  reloadSchema(): Promise<void>;
  /** Starts listening on 127.0.0.1 and answers the base URL. */
  listen(port: number): Promise<string>;
  close(): Promise<void>;
}

export async function createGateway(options: GatewayOptions): Promise<Gateway> {
  const log = options.log ?? ((line: string) => console.error(line));
  const { db } = options;
  await migrate(db);
  let schema: SchemaCache = await loadSchema(db);
  const tokens = new Tokens(options.jwtSecret, options.anonKey);
  const allowed = new Set([...DEFAULT_CORS_ORIGINS, ...(options.corsOrigins ?? [])]);

  const app = new Hono();
  app.use("*", corsFor(allowed));
  app.use(
    "*",
    limitBody(MAX_BODY_BYTES, (c) =>
      // The rest of the body is never read, so the connection cannot carry another request.
      c.json(
        { code: "PGRST413", message: "Request body too large", details: `The limit is ${MAX_BODY_BYTES} bytes`, hint: null, error: "Request body too large" },
        413,
        { connection: "close" },
      ),
    ),
  );
  mountRest(app, { db, tokens, schema: () => schema, log });
  mountAuth(app, { db, tokens, log });
  mountFunctions(app, { db, tokens, log });
  app.notFound((c) => c.json({ message: "no route matched with those values" }, 404));
  app.onError((error, c) => {
    log(`gateway: ${c.req.method} ${new URL(c.req.url).pathname} failed: ${error.message}`);
    return c.json({ code: "PGRST000", message: "The request could not be completed", details: null, hint: null }, 500);
  });

  const realtime = new RealtimeServer({ db, tokens, log });
  let server: Server | null = null;

  return {
    app,
    tokens,
    realtime,
    async reloadSchema() {
      schema = await loadSchema(db);
    },
    listen(port: number) {
      return new Promise((resolve, reject) => {
        const started = serve({ fetch: app.fetch, port, hostname: "127.0.0.1" }, (info: AddressInfo) => {
          resolve(`http://127.0.0.1:${info.port}`);
        }) as Server;
        started.on("error", reject);
        started.on("upgrade", (request: IncomingMessage, socket: Duplex, head: Buffer) => {
          // The HTTP server has dropped its own listeners from an upgraded connection.
          guardSocket(socket);
          if (options.upgrades) options.upgrades(request, socket, head);
          else if (!realtime.handleUpgrade(request, socket, head)) socket.destroy();
        });
        server = started;
      });
    },
    async close() {
      await realtime.close();
      const running = server;
      server = null;
      if (running) {
        // Idle keep-alive connections too; requests under way are cut off.
        const closed = new Promise<boolean>((resolve) => running.close(() => resolve(true)));
        running.closeAllConnections();
        // Once it has handed a connection to another process, the server also waits for
        // that process to report it closed; the process may be stopping too, so not for long.
        const waited = await Promise.race([closed, new Promise<boolean>((resolve) => setTimeout(() => resolve(false), CLOSE_WAIT_MS).unref())]);
        if (!waited) log(`gateway: connections still open after ${CLOSE_WAIT_MS} ms of closing; stopping without them`);
      }
    },
  };
}
