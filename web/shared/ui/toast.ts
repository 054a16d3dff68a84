// Notices to the user: a title, an optional description and a variant, closing by
// themselves after 5000 ms unless given another duration. They live in a small store that
// the toaster reads; a notice that closes leaves nothing behind (no timer, no entry).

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

let notices: readonly Notice[] = [];
let nextId = 1;
const timers = new Map<number, ReturnType<typeof setTimeout>>();
const listeners = new Set<() => void>();

function publish(next: readonly Notice[]) {
  notices = next;
  for (const listener of [...listeners]) listener();
}

function stopTimer(id: number) {
  const timer = timers.get(id);
  if (timer === undefined) return;
  clearTimeout(timer);
  timers.delete(id);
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
  if (Number.isFinite(duration)) timers.set(id, setTimeout(() => dismissToast(id), Math.max(0, duration)));
  publish(shown.slice(0, MAX_NOTICES));
  return id;
}

/** Closes a notice before its time; an unknown or closed id changes nothing. */
export function dismissToast(id: number): void {
  stopTimer(id);
  if (notices.some((notice) => notice.id === id)) publish(notices.filter((notice) => notice.id !== id));
}

/** The notices shown now, newest first (the same array until they change). */
export function currentNotices(): readonly Notice[] {
  return notices;
}

/**
 * Follows the notices. When the last follower leaves (the toaster unmounts), the notices
 * and their timers end with it.
 */
export function subscribeToNotices(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
    if (listeners.size > 0) return;
    for (const id of [...timers.keys()]) stopTimer(id);
    notices = [];
  };
}
