import { useCallback, useEffect, useLayoutEffect, useRef, useSyncExternalStore, type FocusEvent } from "react";
import { currentNotices, dismissToast, holdNotices, subscribeToNotices, type Notice } from "./toast";
import "./toaster.css";

/** Holds every notice's countdown while *on*; let go when off and when the card leaves. */
function useCountdownHold(): (on: boolean) => void {
  const release = useRef<(() => void) | null>(null);
  const hold = useCallback((on: boolean) => {
    if (on && release.current === null) release.current = holdNotices();
    if (!on && release.current !== null) {
      release.current();
      release.current = null;
    }
  }, []);
  useEffect(() => () => hold(false), [hold]);
  return hold;
}

function NoticeCard({ notice }: { notice: Notice }) {
  const holdForPointer = useCountdownHold();
  const holdForFocus = useCountdownHold();
  return (
    <div
      className="notice"
      data-variant={notice.variant}
      data-notice={notice.id}
      onPointerEnter={() => holdForPointer(true)}
      onPointerLeave={() => holdForPointer(false)}
      onFocus={() => holdForFocus(true)}
      onBlur={(event) => holdForFocus(event.currentTarget.contains(event.relatedTarget))}
    >
      <div className="notice-text">
        <p className="notice-title">{notice.headline}</p>
        {notice.details !== undefined && <p className="notice-details">{notice.details}</p>}
      </div>
      <button type="button" className="notice-close" aria-label="Close notice" onClick={() => dismissToast(notice.id)}>
        ×
      </button>
    </div>
  );
}

const isFailure = (notice: Notice) => notice.variant === "destructive";

/** The notices in the order the toaster shows them: failures first, each group newest first. */
function shownOrder(notices: readonly Notice[]): Notice[] {
  return [...notices.filter(isFailure), ...notices.filter((notice) => !isFailure(notice))];
}

/**
 * Where the focus goes when the notice holding it closes: the notice that came after it
 * on the screen, else the one before it, else back where the focus was before it entered
 * the notices. Null: the focus is not on a notice that closed.
 */
function focusAfterClose(
  focused: Element | null,
  before: readonly Notice[],
  after: readonly Notice[],
): { notice: number } | "return" | null {
  const card = focused?.closest<HTMLElement>("[data-notice]");
  if (!card) return null;
  const id = Number(card.dataset.notice);
  const still = new Set(after.map((notice) => notice.id));
  if (still.has(id)) return null;
  const order = shownOrder(before).map((notice) => notice.id);
  const at = order.indexOf(id);
  const next = [...order.slice(at + 1), ...order.slice(0, Math.max(0, at)).reverse()].find((other) => still.has(other));
  return next === undefined ? "return" : { notice: next };
}

/**
 * Where notices appear: failures in an assertive live region, other notices in a polite
 * one. Both regions are on the page from the start, so a screen reader reads out a
 * notice when it is added to one. A notice that closes with the focus on it hands the
 * focus on (see focusAfterClose) instead of dropping it to the page's body.
 */
export function Toaster() {
  const section = useRef<HTMLElement>(null);
  const returnFocusTo = useRef<HTMLElement | null>(null);
  const drawn = useRef<readonly Notice[]>([]);
  const pendingFocus = useRef<ReturnType<typeof focusAfterClose>>(null);
  // The store tells this before React draws the change, while the closing notice and the
  // focus on it are still on the page.
  const subscribe = useCallback(
    (onChange: () => void) =>
      subscribeToNotices(() => {
        pendingFocus.current = focusAfterClose(document.activeElement, drawn.current, currentNotices()) ?? pendingFocus.current;
        onChange();
      }),
    [],
  );
  const notices = useSyncExternalStore(subscribe, currentNotices, currentNotices);

  useLayoutEffect(() => {
    drawn.current = notices;
    const target = pendingFocus.current;
    pendingFocus.current = null;
    if (target === null) return;
    if (target !== "return") {
      section.current?.querySelector<HTMLElement>(`[data-notice="${target.notice}"] .notice-close`)?.focus();
      return;
    }
    const back = returnFocusTo.current;
    returnFocusTo.current = null;
    if (back?.isConnected) back.focus();
  }, [notices]);

  // Remembers where the focus came from when it enters the notices from the page.
  const noteEntry = (event: FocusEvent<HTMLElement>) => {
    const from = event.relatedTarget;
    if (from instanceof HTMLElement && !event.currentTarget.contains(from)) returnFocusTo.current = from;
  };

  return (
    <section ref={section} className="notices" aria-label="Notifications" onFocus={noteEntry}>
      <div className="notice-list" aria-live="assertive">
        {notices.filter(isFailure).map((notice) => (
          <NoticeCard key={notice.id} notice={notice} />
        ))}
      </div>
      <div className="notice-list" aria-live="polite">
        {notices
          .filter((notice) => !isFailure(notice))
          .map((notice) => (
            <NoticeCard key={notice.id} notice={notice} />
          ))}
      </div>
    </section>
  );
}
