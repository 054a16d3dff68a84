// /realtime/v1/websocket: Phoenix channels as realtime-js speaks them (serializer
// 1.0.0 objects or 2.0.0 arrays, and 2.0.0's binary broadcast push): join with its
// reply, heartbeat, leave, broadcast, presence track/untrack with state and diff,
// and access-token updates. Every join is authorised by the caller's token.
import { randomUUID } from "node:crypto";
import type { IncomingMessage } from "node:http";
import type { Duplex } from "node:stream";
import { WebSocketServer, type RawData, type WebSocket } from "ws";
import type { Database } from "./db";
import { parseJson } from "./json";
import type { Caller, Tokens } from "./tokens";

const MAX_MESSAGE_BYTES = 1024 * 1024;
const MAX_CHANNELS_PER_SOCKET = 100;
const IDLE_CLOSE_MS = 60_000;
const UUID_PATTERN = /[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/gi;

interface Message {
  join_ref: string | null;
  ref: string | null;
  topic: string;
  event: string;
  payload: unknown;
}

interface Subscription {
  connection: Connection;
  topic: string;
  joinRef: string | null;
  caller: Caller;
  broadcastSelf: boolean;
  broadcastAck: boolean;
  presenceKey: string;
  presence: { ref: string; meta: Record<string, unknown> } | null;
}

interface Connection {
  socket: WebSocket;
  vsn: "1.0.0" | "2.0.0";
  channels: Map<string, Subscription>;
  lastSeen: number;
}

function decodeBinaryPush(data: Buffer): Message | null {
  // kind 3 (user broadcast push): lengths of join ref, ref, topic, event, metadata, then encoding.
  if (data.length < 7 || data[0] !== 3) return null;
  const lengths = [data[1], data[2], data[3], data[4], data[5]] as number[];
  const encoding = data[6];
  let offset = 7;
  const take = (length: number) => {
    const text = data.subarray(offset, offset + length).toString("utf8");
    offset += length;
    return text;
  };
  const [joinRef, ref, topic, event, metadata] = lengths.map(take) as [string, string, string, string, string];
  const rest = data.subarray(offset);
  if (offset > data.length) return null;
  const userPayload: unknown = encoding === 1 ? parseJson(rest.toString("utf8") || "{}") : null;
  const payload: Record<string, unknown> = { type: "broadcast", event, payload: userPayload };
  if (metadata) Object.assign(payload, parseJson(metadata) as Record<string, unknown>);
  return { join_ref: joinRef || null, ref: ref || null, topic, event: "broadcast", payload };
}

function decode(raw: RawData, isBinary: boolean, vsn: Connection["vsn"]): Message | null {
  const buffer = Array.isArray(raw) ? Buffer.concat(raw) : Buffer.from(raw as ArrayBuffer);
  if (isBinary) return decodeBinaryPush(buffer);
  const parsed: unknown = parseJson(buffer.toString("utf8"));
  if (vsn === "2.0.0") {
    if (!Array.isArray(parsed) || parsed.length !== 5) return null;
    const [joinRef, ref, topic, event, payload] = parsed as [unknown, unknown, unknown, unknown, unknown];
    if (typeof topic !== "string" || typeof event !== "string") return null;
    return {
      join_ref: typeof joinRef === "string" ? joinRef : null,
      ref: typeof ref === "string" ? ref : null,
      topic,
      event,
      payload,
    };
  }
  if (typeof parsed !== "object" || parsed === null) return null;
  const object = parsed as Record<string, unknown>;
  if (typeof object.topic !== "string" || typeof object.event !== "string") return null;
  return {
    join_ref: typeof object.join_ref === "string" ? object.join_ref : null,
    ref: typeof object.ref === "string" ? object.ref : null,
    topic: object.topic,
    event: object.event,
    payload: object.payload,
  };
}

function encode(message: Message, vsn: Connection["vsn"]): string {
  if (vsn === "2.0.0") return JSON.stringify([message.join_ref, message.ref, message.topic, message.event, message.payload]);
  return JSON.stringify(message);
}

/**
 * Keeps a socket taken over from the HTTP server (or from another process) from ending
 * the process when the peer resets it: without a listener an `error` event is thrown.
 * Listens for the socket's whole life; the first error destroys it.
 */
export function guardSocket(socket: Duplex) {
  socket.on("error", () => socket.destroy());
}

/**
 * Answers an upgrade that is not taken and closes the connection once the answer is
 * written. A socket that can no longer be written (the peer has gone) is only destroyed;
 * a failed write reaches the socket's error listener, never the caller.
 */
export function refuseUpgrade(socket: Duplex, status: string, text: string) {
  if (!socket.writable) {
    socket.destroy();
    return;
  }
  socket.end(`HTTP/1.1 ${status}\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n${text}\n`, () => socket.destroy());
}

export interface RealtimeDeps {
  db: Database;
  tokens: Tokens;
  log: (line: string) => void;
}

export class RealtimeServer {
  private readonly server = new WebSocketServer({ noServer: true, maxPayload: MAX_MESSAGE_BYTES });
  private readonly topics = new Map<string, Set<Subscription>>();
  private readonly connections = new Set<Connection>();
  private presenceCounter = 0;
  private readonly idleTimer: NodeJS.Timeout;

  constructor(private readonly deps: RealtimeDeps) {
    this.idleTimer = setInterval(() => {
      const now = Date.now();
      for (const connection of this.connections) {
        if (now - connection.lastSeen > IDLE_CLOSE_MS) connection.socket.terminate();
      }
    }, IDLE_CLOSE_MS / 2);
    this.idleTimer.unref();
  }

  /**
   * Takes an HTTP upgrade on the realtime path; answers false for other paths. The
   * caller has given the socket its error listener (`guardSocket`) when it took it over.
   */
  handleUpgrade(request: IncomingMessage, socket: Duplex, head: Buffer): boolean {
    const url = new URL(request.url ?? "/", "http://localhost");
    if (url.pathname !== "/realtime/v1/websocket") return false;
    const apikey = url.searchParams.get("apikey") ?? request.headers.apikey;
    if (typeof apikey !== "string" || apikey !== this.deps.tokens.anonKey) {
      refuseUpgrade(socket, "401 Unauthorized", "Invalid API key");
      return true;
    }
    const vsn = url.searchParams.get("vsn") === "2.0.0" ? "2.0.0" : "1.0.0";
    this.server.handleUpgrade(request, socket, head, (ws) => this.accept(ws, vsn));
    return true;
  }

  async close() {
    clearInterval(this.idleTimer);
    for (const connection of this.connections) connection.socket.terminate();
    await new Promise<void>((resolve) => this.server.close(() => resolve()));
  }

  /** The presence state of a topic as Phoenix sends it. */
  presenceState(topic: string): Record<string, { metas: Record<string, unknown>[] }> {
    const state: Record<string, { metas: Record<string, unknown>[] }> = {};
    for (const subscription of this.topics.get(topic) ?? []) {
      if (!subscription.presence) continue;
      const entry = (state[subscription.presenceKey] ??= { metas: [] });
      entry.metas.push({ ...subscription.presence.meta, phx_ref: subscription.presence.ref });
    }
    return state;
  }

  private accept(socket: WebSocket, vsn: Connection["vsn"]) {
    const connection: Connection = { socket, vsn, channels: new Map(), lastSeen: Date.now() };
    this.connections.add(connection);
    // Messages of one socket are handled in order, one after the other.
    let queue = Promise.resolve();
    socket.on("message", (raw, isBinary) => {
      connection.lastSeen = Date.now();
      queue = queue.then(() => this.receive(connection, raw, isBinary)).catch((error) => {
        this.deps.log(`realtime: message failed: ${error instanceof Error ? error.message : String(error)}`);
      });
    });
    socket.on("close", () => {
      this.connections.delete(connection);
      for (const subscription of [...connection.channels.values()]) this.drop(subscription);
    });
    socket.on("error", () => socket.terminate());
  }

  private send(connection: Connection, message: Message) {
    if (connection.socket.readyState === connection.socket.OPEN) connection.socket.send(encode(message, connection.vsn));
  }

  private reply(connection: Connection, message: Message, status: "ok" | "error", response: unknown) {
    this.send(connection, {
      join_ref: message.join_ref,
      ref: message.ref,
      topic: message.topic,
      event: "phx_reply",
      payload: { status, response },
    });
  }

  private async receive(connection: Connection, raw: RawData, isBinary: boolean) {
    let message: Message | null;
    try {
      message = decode(raw, isBinary, connection.vsn);
    } catch {
      message = null;
    }
    if (!message) return;
    if (message.topic === "phoenix" && message.event === "heartbeat") {
      this.reply(connection, message, "ok", {});
      return;
    }
    if (message.event === "phx_join") {
      await this.join(connection, message);
      return;
    }
    const subscription = connection.channels.get(message.topic);
    if (!subscription) {
      this.reply(connection, message, "error", { reason: "unmatched topic" });
      return;
    }
    if (message.event === "phx_leave") {
      this.drop(subscription);
      this.reply(connection, message, "ok", {});
      return;
    }
    if (message.event === "access_token") {
      await this.refreshToken(subscription, message);
      return;
    }
    if (subscription.caller.role === "authenticated" && subscription.caller.claims.exp * 1000 <= Date.now()) {
      this.closeChannel(subscription, "Token has expired");
      return;
    }
    const payload = (typeof message.payload === "object" && message.payload !== null ? message.payload : {}) as Record<string, unknown>;
    if (message.event === "broadcast") {
      this.broadcast(subscription, payload);
      if (subscription.broadcastAck) this.reply(connection, message, "ok", {});
      return;
    }
    if (message.event === "presence") {
      if (payload.event === "track") {
        const meta = typeof payload.payload === "object" && payload.payload !== null ? (payload.payload as Record<string, unknown>) : {};
        this.track(subscription, meta);
      } else if (payload.event === "untrack") {
        this.untrack(subscription);
      }
      this.reply(connection, message, "ok", {});
      return;
    }
    this.reply(connection, message, "error", { reason: `unsupported event ${message.event}` });
  }

  private async authorise(caller: Caller, topic: string, isPrivate: boolean): Promise<string | null> {
    if (isPrivate && caller.role !== "authenticated") return "Private channels need a signed-in user";
    const mentioned = [...new Set((topic.match(UUID_PATTERN) ?? []).map((id) => id.toLowerCase()))];
    if (mentioned.length === 0) return null;
    // A topic that names a business, or a store, register or user of one, belongs to
    // the members of that business only; a user's own id is always theirs.
    const others = caller.role === "authenticated" ? mentioned.filter((id) => id !== caller.userId) : mentioned;
    if (others.length === 0) return null;
    const owners = await this.deps.db.query<{ business_id: string | null }>(
      `select business_id::text as business_id from (
         select id as business_id from public.businesses where id = any($1::text[]::uuid[])
         union all select business_id from public.stores where id = any($1::text[]::uuid[])
         union all select business_id from public.pos_terminals where id = any($1::text[]::uuid[])
         union all select business_id from public.user_profiles where id = any($1::text[]::uuid[])
       ) as owners`,
      [others],
    );
    if (owners.length === 0) return null;
    if (caller.role !== "authenticated") return "Unauthorized: sign in to join this topic";
    const [profile] = await this.deps.db.query<{ business_id: string | null }>(
      "select business_id::text as business_id from public.user_profiles where id = $1",
      [caller.userId],
    );
    const own = profile?.business_id ?? null;
    if (own === null || owners.some((owner) => owner.business_id !== own)) return "Unauthorized: the topic belongs to another business";
    return null;
  }

  private async join(connection: Connection, message: Message) {
    const payload = (typeof message.payload === "object" && message.payload !== null ? message.payload : {}) as Record<string, unknown>;
    const config = (typeof payload.config === "object" && payload.config !== null ? payload.config : {}) as Record<string, unknown>;
    const broadcast = (config.broadcast ?? {}) as Record<string, unknown>;
    const presence = (config.presence ?? {}) as Record<string, unknown>;
    const token = typeof payload.access_token === "string" ? payload.access_token : this.deps.tokens.anonKey;
    const verified = await this.deps.tokens.verify(token);
    if (!verified.ok) {
      this.reply(connection, message, "error", { reason: verified.problem.message });
      return;
    }
    const refusal = await this.authorise(verified.caller, message.topic, config.private === true);
    if (refusal) {
      this.reply(connection, message, "error", { reason: refusal });
      return;
    }
    const previous = connection.channels.get(message.topic);
    if (previous) this.drop(previous);
    if (connection.channels.size >= MAX_CHANNELS_PER_SOCKET) {
      this.reply(connection, message, "error", { reason: "Too many channels on this connection" });
      return;
    }
    const subscription: Subscription = {
      connection,
      topic: message.topic,
      joinRef: message.join_ref,
      caller: verified.caller,
      broadcastSelf: broadcast.self === true,
      broadcastAck: broadcast.ack === true,
      presenceKey: typeof presence.key === "string" && presence.key !== "" ? presence.key : randomUUID(),
      presence: null,
    };
    connection.channels.set(message.topic, subscription);
    let members = this.topics.get(message.topic);
    if (!members) {
      members = new Set();
      this.topics.set(message.topic, members);
    }
    members.add(subscription);
    // Database change feeds are not offered; each requested binding gets an id so the
    // client's join completes, and no change is ever sent on it.
    const changes = Array.isArray(config.postgres_changes) ? config.postgres_changes : [];
    const bindings = changes.map((filter, index) => ({ ...(filter as Record<string, unknown>), id: index + 1 }));
    this.reply(connection, message, "ok", { postgres_changes: bindings });
    if (presence.enabled === true) {
      this.send(connection, {
        join_ref: subscription.joinRef,
        ref: null,
        topic: message.topic,
        event: "presence_state",
        payload: this.presenceState(message.topic),
      });
    }
  }

  private async refreshToken(subscription: Subscription, message: Message) {
    const payload = (message.payload ?? {}) as Record<string, unknown>;
    const token = typeof payload.access_token === "string" ? payload.access_token : "";
    const verified = await this.deps.tokens.verify(token);
    if (!verified.ok) {
      this.closeChannel(subscription, verified.problem.message);
      return;
    }
    const refusal = await this.authorise(verified.caller, subscription.topic, false);
    if (refusal) {
      this.closeChannel(subscription, refusal);
      return;
    }
    subscription.caller = verified.caller;
  }

  private closeChannel(subscription: Subscription, reason: string) {
    const { connection, topic, joinRef } = subscription;
    this.drop(subscription);
    this.send(connection, {
      join_ref: joinRef,
      ref: null,
      topic,
      event: "system",
      payload: { status: "error", message: reason, extension: "system", channel: topic.replace(/^realtime:/, "") },
    });
    this.send(connection, { join_ref: joinRef, ref: null, topic, event: "phx_close", payload: {} });
  }

  private broadcast(from: Subscription, payload: Record<string, unknown>) {
    const outgoing = { type: "broadcast", event: payload.event, payload: payload.payload };
    for (const member of this.topics.get(from.topic) ?? []) {
      if (member === from && !from.broadcastSelf) continue;
      this.send(member.connection, { join_ref: null, ref: null, topic: from.topic, event: "broadcast", payload: outgoing });
    }
  }

  private diff(topic: string, joins: Record<string, unknown>, leaves: Record<string, unknown>) {
    for (const member of this.topics.get(topic) ?? []) {
      this.send(member.connection, { join_ref: member.joinRef, ref: null, topic, event: "presence_diff", payload: { joins, leaves } });
    }
  }

  private track(subscription: Subscription, meta: Record<string, unknown>) {
    const leaves = subscription.presence
      ? { [subscription.presenceKey]: { metas: [{ ...subscription.presence.meta, phx_ref: subscription.presence.ref }] } }
      : {};
    this.presenceCounter += 1;
    const ref = `${Date.now().toString(36)}-${this.presenceCounter.toString(36)}`;
    subscription.presence = { ref, meta };
    this.diff(subscription.topic, { [subscription.presenceKey]: { metas: [{ ...meta, phx_ref: ref }] } }, leaves);
  }

  private untrack(subscription: Subscription) {
    if (!subscription.presence) return;
    const left = { [subscription.presenceKey]: { metas: [{ ...subscription.presence.meta, phx_ref: subscription.presence.ref }] } };
    subscription.presence = null;
    this.diff(subscription.topic, {}, left);
  }

  private drop(subscription: Subscription) {
    const { connection, topic } = subscription;
    if (connection.channels.get(topic) === subscription) connection.channels.delete(topic);
    const members = this.topics.get(topic);
    if (!members?.delete(subscription)) return;
    if (members.size === 0) this.topics.delete(topic);
    this.untrack(subscription);
  }
}
