// The HTTP edge of the gateway: CORS, the body size limit and reading request
// bodies. Written against the Node request and response under the Hono adapter,
// because building web-standard Request and Response objects for every call costs
// more than the rest of a small REST request together.
import type { IncomingMessage, ServerResponse } from "node:http";
import type { Context, MiddlewareHandler } from "hono";
import { bodyLimit } from "hono/body-limit";
import { cors } from "hono/cors";

interface NodeBindings {
  incoming?: IncomingMessage;
  outgoing?: ServerResponse;
}

function nodeBindings(c: Context): NodeBindings {
  return (c.env ?? {}) as NodeBindings;
}

/** A request header (lower-case name), read from the Node request without building a Headers object. */
export function header(c: Context, name: string): string | undefined {
  const { incoming } = nodeBindings(c);
  if (!incoming) return c.req.header(name);
  const value = incoming.headers[name];
  return Array.isArray(value) ? value.join(", ") : value;
}

const EXPOSED_HEADERS = "Content-Range,Content-Location,X-Supabase-Api-Version";

/**
 * CORS for the allowed origins. Preflight requests are answered by Hono's middleware;
 * other requests get their headers set on the Node response, which adds them to
 * whatever the handler answers.
 */
export function corsFor(allowed: Set<string>): MiddlewareHandler {
  const preflight = cors({
    origin: (origin) => (allowed.has(origin) ? origin : null),
    allowMethods: ["GET", "HEAD", "POST", "PATCH", "PUT", "DELETE", "OPTIONS"],
    exposeHeaders: EXPOSED_HEADERS.split(","),
    maxAge: 600,
  });
  return async (c, next) => {
    if (c.req.method === "OPTIONS") return preflight(c, next);
    const origin = header(c, "origin");
    const headers: [string, string][] = [["Access-Control-Expose-Headers", EXPOSED_HEADERS], ["Vary", "Origin"]];
    if (origin && allowed.has(origin)) headers.push(["Access-Control-Allow-Origin", origin]);
    const { outgoing } = nodeBindings(c);
    if (outgoing) {
      for (const [name, value] of headers) outgoing.setHeader(name, value);
      await next();
      return;
    }
    await next();
    for (const [name, value] of headers) c.header(name, value, { append: name === "Vary" });
  };
}

// Bodies sent without a declared length, read in full within the limit before the
// handler runs, so that reading them needs no web-standard request stream.
const streamedBodies = new WeakMap<IncomingMessage, string>();

/** Reads the whole body from the Node request: null as soon as it passes `maxBytes`. */
function readLimited(incoming: IncomingMessage, maxBytes: number): Promise<string | null> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    const stop = () => {
      incoming.off("data", onData);
      incoming.off("end", onEnd);
      incoming.off("error", onError);
    };
    const onData = (chunk: Buffer) => {
      size += chunk.length;
      if (size <= maxBytes) {
        chunks.push(chunk);
        return;
      }
      // The rest is never read: the answer closes the connection.
      stop();
      incoming.pause();
      resolve(null);
    };
    const onEnd = () => {
      stop();
      resolve(Buffer.concat(chunks).toString("utf8"));
    };
    const onError = (error: Error) => {
      stop();
      reject(error);
    };
    incoming.on("data", onData);
    incoming.on("end", onEnd);
    incoming.on("error", onError);
  });
}

/**
 * Refuses bodies over `maxBytes` with `tooLarge`: at once when the declared length is
 * over it, while reading for a body without a declared length.
 */
export function limitBody(maxBytes: number, tooLarge: (c: Context) => Response): MiddlewareHandler {
  const streamed = bodyLimit({ maxSize: maxBytes, onError: tooLarge });
  return async (c, next) => {
    const length = header(c, "content-length");
    if (length !== undefined) {
      if (!/^\d+$/.test(length) || Number(length) > maxBytes) return tooLarge(c);
      await next();
      return;
    }
    if (header(c, "transfer-encoding") !== undefined) {
      const { incoming } = nodeBindings(c);
      if (!incoming) return streamed(c, next);
      const text = await readLimited(incoming, maxBytes);
      if (text === null) return tooLarge(c);
      streamedBodies.set(incoming, text);
    }
    await next();
  };
}

/** The request body as text (UTF-8), read straight from the Node request when it can be. */
export function bodyText(c: Context): Promise<string> {
  const { incoming } = nodeBindings(c);
  const readBefore = incoming && streamedBodies.get(incoming);
  if (readBefore !== undefined) return Promise.resolve(readBefore);
  // A body of declared length has passed the limit already; any other goes through
  // the limited stream of the web request.
  if (!incoming || incoming.headers["content-length"] === undefined || incoming.readableEnded) return c.req.text();
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    incoming.on("data", (chunk: Buffer) => chunks.push(chunk));
    incoming.once("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    incoming.once("error", reject);
  });
}
