// How many customer displays are showing the business's live cart: the peers present on
// its customer-display topic with the role "display".
import { useEffect, useState } from "react";
import { countDisplays, type DisplayTopicHub } from "@/shared/display/display-topic";
import { pageDisplayTopicHub } from "@/shared/display/page-display-topic";

export interface DisplayPresence {
  displays: number;
  subscribed: boolean;
}

const ABSENT: DisplayPresence = { displays: 0, subscribed: false };

function sameAs(current: DisplayPresence, next: DisplayPresence): DisplayPresence {
  return current.displays === next.displays && current.subscribed === next.subscribed ? current : next;
}

/**
 * Joins "pos-display:" + (explicitKey, else channelKey) while enabled. Both answers are 0
 * and false while disabled, before the join, and once the topic is lost or left.
 */
export function useDisplayPresence(
  channelKey: string | null | undefined,
  enabled = true,
  explicitKey?: string | null,
  hub: DisplayTopicHub = pageDisplayTopicHub,
): DisplayPresence {
  const key = explicitKey || channelKey || "";
  const [presence, setPresence] = useState<DisplayPresence>(ABSENT);

  useEffect(() => {
    if (!enabled || key === "") {
      setPresence(ABSENT);
      return;
    }
    let lease: ReturnType<DisplayTopicHub["join"]> | null = null;
    const update = () => {
      if (!lease) return;
      const subscribed = lease.subscribed();
      setPresence((current) => sameAs(current, subscribed ? { displays: countDisplays(lease?.peers() ?? []), subscribed } : ABSENT));
    };
    lease = hub.join(key, { onStatus: update, onPresence: update });
    // Another user of the topic on this page may have joined it already.
    update();
    return () => {
      lease?.leave();
      lease = null;
      setPresence(ABSENT);
    };
  }, [hub, key, enabled]);

  return presence;
}
