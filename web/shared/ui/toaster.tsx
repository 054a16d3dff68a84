import { useSyncExternalStore } from "react";
import { currentNotices, dismissToast, subscribeToNotices, type Notice } from "./toast";
import "./toaster.css";

function NoticeCard({ notice }: { notice: Notice }) {
  return (
    // A failure interrupts the screen reader; other notices wait until it is idle.
    <div className="notice" role={notice.variant === "destructive" ? "alert" : "status"} data-variant={notice.variant}>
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

/** Where notices appear, newest first, each read out by a screen reader as it arrives. */
export function Toaster() {
  const notices = useSyncExternalStore(subscribeToNotices, currentNotices, currentNotices);
  return (
    <section className="notices" aria-label="Notifications">
      {notices.map((notice) => (
        <NoticeCard key={notice.id} notice={notice} />
      ))}
    </section>
  );
}
