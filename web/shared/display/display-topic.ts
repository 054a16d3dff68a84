// The business's customer-display topic ("pos-display:<key>"), shared by everything on the
// page that uses it: the display page tracks its presence and receives the register's
// feed, the till counts the displays present. supabase-js hands out one channel object per
// topic and a channel can be subscribed only once, so the page holds one channel per topic
// here and counts its users; the channel is left when the last one leaves.
export const DISPLAY_TOPIC_PREFIX = "pos-display:";
export const DISPLAY_FEED_EVENT = "feed";
export const DISPLAY_ROLE = "display";

/** One presence entry on the topic: what a peer said about itself when it joined. */
export type DisplayPeer = Record<string, unknown>;

export type ChannelStatus = "SUBSCRIBED" | "CHANNEL_ERROR" | "TIMED_OUT" | "CLOSED" | string;

/** The slice of a supabase-js realtime channel the topic uses. */
export interface TopicChannel {
  on(type: string, filter: { event: string }, callback: (message: { payload?: unknown }) => void): TopicChannel;
  subscribe(callback: (status: ChannelStatus, error?: Error) => void): unknown;
  presenceState(): Record<string, readonly DisplayPeer[]>;
  track(payload: Record<string, unknown>): Promise<unknown>;
  untrack(): Promise<unknown>;
  send(message: { type: "broadcast"; event: string; payload: unknown }): Promise<unknown>;
}

export interface TopicBackend {
  channel(topic: string, options: { config: Record<string, unknown> }): TopicChannel;
  removeChannel(channel: TopicChannel): unknown;
}

export interface DisplayTopicListener {
  /** The channel joined (true) or was lost or left (false). */
  onStatus?(subscribed: boolean): void;
  /** The presence list changed. */
  onPresence?(peers: readonly DisplayPeer[]): void;
  /** A feed published by another screen (or by another user of the topic on this page). */
  onFeed?(payload: unknown): void;
}

export interface DisplayTopicLease {
  readonly topic: string;
  subscribed(): boolean;
  peers(): readonly DisplayPeer[];
  /** Announces this page on the topic with *meta*; replaces what this page announced before. */
  track(meta: Record<string, unknown>): void;
  /** Sends a feed to every other screen on the topic; false when it could not be sent. */
  publish(payload: unknown): Promise<boolean>;
  /** Stops listening; the last user to leave leaves the channel. Safe to call twice. */
  leave(): void;
}

export interface DisplayTopicHub {
  join(key: string, listener: DisplayTopicListener): DisplayTopicLease;
}

interface TopicEntry {
  /** Null until an earlier channel of the same topic has been fully left. */
  channel: TopicChannel | null;
  listeners: Set<DisplayTopicListener>;
  subscribed: boolean;
  peers: readonly DisplayPeer[];
  tracked: { owner: DisplayTopicListener; meta: Record<string, unknown> } | null;
}

export function displayTopic(key: string): string {
  return DISPLAY_TOPIC_PREFIX + key;
}

/** Number of peers present with the role "display". */
export function countDisplays(peers: readonly DisplayPeer[]): number {
  return peers.filter((peer) => peer.role === DISPLAY_ROLE).length;
}

function flattenPresence(state: Record<string, readonly DisplayPeer[]>): DisplayPeer[] {
  return Object.values(state).flatMap((metas) => (Array.isArray(metas) ? metas : []));
}

function randomKey(): string {
  const crypto = globalThis.crypto;
  if (crypto && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

export function createDisplayTopicHub(backend: () => TopicBackend): DisplayTopicHub {
  const entries = new Map<string, TopicEntry>();
  // Channels still being left. supabase-js hands the leaving channel back for the same
  // topic until it has closed, and that one can no longer be joined, so a new user of
  // the topic waits for the old channel to be gone (React remounts hit this at once).
  const removals = new Map<string, Promise<unknown>>();

  const forEach = (entry: TopicEntry, call: (listener: DisplayTopicListener) => void) => {
    for (const listener of [...entry.listeners]) {
      try {
        call(listener);
      } catch (error) {
        console.error("Customer display listener failed:", error);
      }
    }
  };

  const setPeers = (entry: TopicEntry, peers: readonly DisplayPeer[]) => {
    entry.peers = peers;
    forEach(entry, (listener) => listener.onPresence?.(peers));
  };

  const sendTrack = (entry: TopicEntry) => {
    if (!entry.channel || !entry.subscribed || !entry.tracked) return;
    entry.channel.track(entry.tracked.meta).catch((error: unknown) => console.error("Customer display presence failed:", error));
  };

  const connect = (topic: string, entry: TopicEntry) => {
    if (entries.get(topic) !== entry) return;
    const channel = backend().channel(topic, {
      config: {
        // Carts carry customer names: only signed-in members of the business may join.
        private: true,
        broadcast: { self: false },
        presence: { key: randomKey() },
      },
    });
    entry.channel = channel;
    // Presence must be asked for before the join, or the server never sends it.
    channel.on("presence", { event: "sync" }, () => {
      if (entries.get(topic) !== entry) return;
      setPeers(entry, flattenPresence(channel.presenceState()));
    });
    channel.on("broadcast", { event: DISPLAY_FEED_EVENT }, (message) => {
      if (entries.get(topic) !== entry) return;
      forEach(entry, (listener) => listener.onFeed?.(message.payload));
    });
    channel.subscribe((status) => {
      if (entries.get(topic) !== entry) return;
      const joined = status === "SUBSCRIBED";
      if (joined === entry.subscribed) return;
      entry.subscribed = joined;
      // A lost connection drops this page's presence on the server; a rejoin announces it again.
      if (joined) sendTrack(entry);
      else setPeers(entry, []);
      forEach(entry, (listener) => listener.onStatus?.(joined));
    });
  };

  const open = (topic: string): TopicEntry => {
    const entry: TopicEntry = { channel: null, listeners: new Set(), subscribed: false, peers: [], tracked: null };
    entries.set(topic, entry);
    const pending = removals.get(topic);
    if (pending) void pending.then(() => connect(topic, entry));
    else connect(topic, entry);
    return entry;
  };

  const close = (topic: string, entry: TopicEntry) => {
    entries.delete(topic);
    const channel = entry.channel;
    if (!channel) return;
    const earlier = removals.get(topic) ?? Promise.resolve();
    const removal = earlier
      .then(() => backend().removeChannel(channel))
      .catch(() => undefined)
      .then(() => {
        if (removals.get(topic) === removal) removals.delete(topic);
      });
    removals.set(topic, removal);
  };

  return {
    join(key, listener) {
      const topic = displayTopic(key);
      const mine = entries.get(topic) ?? open(topic);
      mine.listeners.add(listener);
      let left = false;
      return {
        topic,
        subscribed: () => !left && mine.subscribed,
        peers: () => (left || !mine.subscribed ? [] : mine.peers),
        track(meta) {
          if (left) return;
          mine.tracked = { owner: listener, meta };
          sendTrack(mine);
        },
        async publish(payload) {
          if (left) return false;
          // Other users of the topic on this page share the channel and so would never hear it.
          for (const other of [...mine.listeners]) {
            if (other === listener) continue;
            try {
              other.onFeed?.(payload);
            } catch (error) {
              console.error("Customer display listener failed:", error);
            }
          }
          if (!mine.channel || !mine.subscribed) return false;
          try {
            const answer = await mine.channel.send({ type: "broadcast", event: DISPLAY_FEED_EVENT, payload });
            return answer === "ok";
          } catch {
            return false;
          }
        },
        leave() {
          if (left) return;
          left = true;
          mine.listeners.delete(listener);
          if (mine.tracked?.owner === listener) {
            mine.tracked = null;
            if (mine.channel && mine.subscribed && mine.listeners.size > 0) {
              mine.channel.untrack().catch(() => undefined);
            }
          }
          if (mine.listeners.size === 0 && entries.get(topic) === mine) close(topic, mine);
        },
      };
    },
  };
}
