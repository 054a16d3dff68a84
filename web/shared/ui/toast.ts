// Notices to the user: a title, an optional description and a variant, closing by
// themselves after 5000 ms unless given another duration. They live in a small store that
// the toaster reads; a notice that closes leaves nothing behind (no timer, no entry).
// While the cashier points at a notice or has the focus on one, every countdown waits, so
// a notice being read or about to be closed does not vanish under the pointer.

export const TOAST_DURATION_MS = 5000;
/** The most notices shown at once; a newer one pushes the oldest out. */
export const MAX_NOTICES = 3;

export type ToastVariant = "default" | "destructive" | "success";

export interface ToastOptions {
  title?: string;
  description?: string;
  variant?: ToastVariant;
  /** Milliseconds until the notice closes by itself; Infinity keeps it until closed. */
  duration?: number;
}

export interface Notice {
  readonly id: number;
  readonly headline: string;
  readonly details?: string;
  readonly variant: ToastVariant;
}

/** The time a notice has left, and its timer while the countdown runs. */
interface Countdown {
  left: number;
  since: number;
  timer: ReturnType<typeof setTimeout> | undefined;
}

let notices: readonly Notice[] = [];
let nextId = 1;
const countdowns = new Map<number, Countdown>();
const holds = new Set<symbol>();
const listeners = new Set<() => void>();

function publish(next: readonly Notice[]) {
  notices = next;
  for (const listener of [...listeners]) listener();
}

function run(id: number, countdown: Countdown) {
  countdown.since = performance.now();
  countdown.timer = setTimeout(() => dismissToast(id), countdown.left);
}

function pause(countdown: Countdown) {
  if (countdown.timer === undefined) return;
  clearTimeout(countdown.timer);
  countdown.timer = undefined;
  countdown.left = Math.max(0, countdown.left - (performance.now() - countdown.since));
}

function stopTimer(id: number) {
  const countdown = countdowns.get(id);
  if (countdown === undefined) return;
  clearTimeout(countdown.timer);
  countdowns.delete(id);
}

/** Shows a notice; answers its id. */
export function toast(options: ToastOptions): number {
  const { title, description, variant = "default", duration = TOAST_DURATION_MS } = options;
  const id = nextId++;
  // A notice with only a description shows it as its headline.
  const notice: Notice = {
    id,
    headline: title ?? description ?? "",
    variant,
    ...(title !== undefined && description !== undefined ? { details: description } : {}),
  };
  const shown = [notice, ...notices];
  for (const pushedOut of shown.slice(MAX_NOTICES)) stopTimer(pushedOut.id);
  if (Number.isFinite(duration)) {
    const countdown: Countdown = { left: Math.max(0, duration), since: 0, timer: undefined };
    countdowns.set(id, countdown);
    // A notice that arrives while the others wait starts its countdown with them.
    if (holds.size === 0) run(id, countdown);
  }
  publish(shown.slice(0, MAX_NOTICES));
  return id;
}

/** Closes a notice before its time; an unknown or closed id changes nothing. */
export function dismissToast(id: number): void {
  stopTimer(id);
  if (notices.some((notice) => notice.id === id)) publish(notices.filter((notice) => notice.id !== id));
}

/**
 * Stops every notice's countdown until the answered release is called (the toaster holds
 * them while the pointer or the focus is on a notice). Holds add up: the countdowns go on,
 * each with the time it had left, once the last one is released. A release called twice
 * counts once.
 */
export function holdNotices(): () => void {
  const hold = Symbol("hold");
  if (holds.size === 0) for (const countdown of countdowns.values()) pause(countdown);
  holds.add(hold);
  return () => {
    if (!holds.delete(hold) || holds.size > 0) return;
    for (const [id, countdown] of countdowns) run(id, countdown);
  };
}

/** The notices shown now, newest first (the same array until they change). */
export function currentNotices(): readonly Notice[] {
  return notices;
}

/**
 * Follows the notices. When the last follower leaves (the toaster unmounts), the notices,
 * their timers and the holds on them end with it.
 */
export function subscribeToNotices(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
    if (listeners.size > 0) return;
    for (const id of [...countdowns.keys()]) stopTimer(id);
    holds.clear();
    notices = [];
  };
}
