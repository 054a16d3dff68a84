import { useSyncExternalStore } from "react";
import { currentNotices, dismissToast, subscribeToNotices, type Notice } from "./toast";
import "./toaster.css";

function NoticeCard({ notice }: { notice: Notice }) {
  return (
    <div className="notice" data-variant={notice.variant}>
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

/**
 * Where notices appear: two live regions that stay on the page, a polite one for notices
 * and an assertive one for failures, so a screen reader reads a notice as it arrives.
 */
export function Toaster() {
  const notices = useSyncExternalStore(subscribeToNotices, currentNotices, currentNotices);
  const failures = notices.filter((notice) => notice.variant === "destructive");
  const others = notices.filter((notice) => notice.variant !== "destructive");
  return (
    <section className="notices" aria-label="Notifications">
      <div role="alert" className="notice-list">
        {failures.map((notice) => (
          <NoticeCard key={notice.id} notice={notice} />
        ))}
      </div>
      <div role="status" aria-live="polite" className="notice-list">
        {others.map((notice) => (
          <NoticeCard key={notice.id} notice={notice} />
        ))}
      </div>
    </section>
  );
}
