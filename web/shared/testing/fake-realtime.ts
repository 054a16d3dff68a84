// A stand-in for the supabase-js realtime surface the customer-display topic uses. Like
// supabase-js, it hands back the same channel object for a topic until that channel has
// been removed, and a channel may be subscribed once.
import type { ChannelStatus, DisplayPeer, TopicBackend, TopicChannel } from "@/shared/display/display-topic";

type Handler = (message: { payload?: unknown }) => void;

export class FakeChannel implements TopicChannel {
  readonly handlers: { type: string; event: string; callback: Handler }[] = [];
  readonly tracked: Record<string, unknown>[] = [];
  readonly sent: unknown[] = [];
  untracks = 0;
  subscriptions = 0;
  removed = false;
  sendAnswer: unknown = "ok";
  private statusCallback: ((status: ChannelStatus) => void) | null = null;
  private state: Record<string, readonly DisplayPeer[]> = {};

  constructor(
    readonly topic: string,
    readonly options: { config: Record<string, unknown> },
  ) {}

  on(type: string, filter: { event: string }, callback: Handler): TopicChannel {
    if (this.subscriptions > 0 && type === "presence") throw new Error("cannot add presence callbacks after subscribe()");
    this.handlers.push({ type, event: filter.event, callback });
    return this;
  }

  subscribe(callback: (status: ChannelStatus) => void): unknown {
    this.subscriptions += 1;
    // A second subscribe of the same channel is ignored, as supabase-js does.
    if (this.subscriptions === 1) this.statusCallback = callback;
    return this;
  }

  presenceState(): Record<string, readonly DisplayPeer[]> {
    return this.state;
  }

  track(payload: Record<string, unknown>): Promise<unknown> {
    this.tracked.push(payload);
    return Promise.resolve("ok");
  }

  untrack(): Promise<unknown> {
    this.untracks += 1;
    return Promise.resolve("ok");
  }

  send(message: { type: "broadcast"; event: string; payload: unknown }): Promise<unknown> {
    this.sent.push(message.payload);
    return Promise.resolve(this.sendAnswer);
  }

  /** The server's answer to the join, or a later loss of the channel. */
  status(status: ChannelStatus): void {
    this.statusCallback?.(status);
  }

  /** A presence sync with these peers. */
  sync(state: Record<string, readonly DisplayPeer[]>): void {
    this.state = state;
    for (const handler of this.handlers) if (handler.type === "presence" && handler.event === "sync") handler.callback({});
  }

  /** A broadcast from another screen. */
  broadcast(event: string, payload: unknown): void {
    for (const handler of this.handlers) if (handler.type === "broadcast" && handler.event === event) handler.callback({ payload });
  }
}

export class FakeRealtime implements TopicBackend {
  readonly channels: FakeChannel[] = [];
  private readonly live = new Map<string, FakeChannel>();
  /** Resolves a pending removal; removals wait for it when set. */
  holdRemovals = false;
  private readonly pendingRemovals: (() => void)[] = [];

  channel(topic: string, options: { config: Record<string, unknown> }): FakeChannel {
    const existing = this.live.get(topic);
    if (existing) return existing;
    const created = new FakeChannel(topic, options);
    this.live.set(topic, created);
    this.channels.push(created);
    return created;
  }

  removeChannel(channel: TopicChannel): Promise<unknown> {
    const fake = channel as FakeChannel;
    const finish = () => {
      fake.removed = true;
      if (this.live.get(fake.topic) === fake) this.live.delete(fake.topic);
    };
    if (!this.holdRemovals) {
      finish();
      return Promise.resolve("ok");
    }
    return new Promise((resolve) => this.pendingRemovals.push(() => (finish(), resolve("ok"))));
  }

  releaseRemovals(): void {
    for (const release of this.pendingRemovals.splice(0)) release();
  }

  latest(topic: string): FakeChannel {
    const found = [...this.channels].reverse().find((channel) => channel.topic === topic);
    if (!found) throw new Error(`no channel for ${topic}`);
    return found;
  }
}
