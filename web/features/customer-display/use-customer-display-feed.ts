// The display side of the customer-display topic: announces this screen as a display and
// keeps the newest feed of the register it follows (any register when none is named).
import { useEffect, useState } from "react";
import { DISPLAY_ROLE, type DisplayTopicHub } from "@/shared/display/display-topic";
import { pageDisplayTopicHub } from "@/shared/display/page-display-topic";
import { isNewerFeed, readCustomerDisplayFeed, type CustomerDisplayFeed } from "@/shared/display/customer-display-feed";

export interface CustomerDisplayFeedState {
  feed: CustomerDisplayFeed | null;
  subscribed: boolean;
}

export function useCustomerDisplayFeed(
  businessId: string | null | undefined,
  register: string | null,
  enabled = true,
  hub: DisplayTopicHub = pageDisplayTopicHub,
): CustomerDisplayFeedState {
  const [state, setState] = useState<CustomerDisplayFeedState>({ feed: null, subscribed: false });

  useEffect(() => {
    setState({ feed: null, subscribed: false });
    if (!enabled || !businessId) return;
    // Ordering is per register: each numbers its own feeds.
    const latest = new Map<string, CustomerDisplayFeed>();
    const lease = hub.join(businessId, {
      onStatus: (subscribed) => setState((current) => ({ ...current, subscribed })),
      onFeed: (payload) => {
        const feed = readCustomerDisplayFeed(payload);
        if (!feed || (register !== null && feed.register !== register)) return;
        if (!isNewerFeed(feed, latest.get(feed.register))) return;
        latest.set(feed.register, feed);
        setState((current) => ({ ...current, feed }));
      },
    });
    lease.track({ role: DISPLAY_ROLE, register });
    setState((current) => ({ ...current, subscribed: lease.subscribed() }));
    return () => lease.leave();
  }, [hub, businessId, register, enabled]);

  return state;
}
