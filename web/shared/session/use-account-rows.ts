// The signed-in account's profile and business as the screens see them: read when a user
// is taken up, taken from the rows this device kept when the backend is away (and read
// again once it answers and every so often), remembered on the device when read.
import { useCallback, useEffect, useRef, useState } from "react";
import type { BackendClient, KeyValueStorage } from "@/shared/data/backend-client";
import type { NetworkStatus } from "@/shared/network/network-status";
import { readAccountRows, type RowsRead } from "./account-rows";
import { forgetAccount, readRememberedAccount, rememberAccount } from "./remembered-account";
import type { BusinessRow, UserProfile } from "./session-types";
import { SIGN_IN_NO_ANSWER } from "./sign-in-answer";

export interface HeldRows {
  userId: string | null;
  profile: UserProfile | null;
  business: BusinessRow | null;
  error: string | null;
  /**
   * True while the last read did not reach the backend and the rows shown are older ones:
   * those kept on this device, or an earlier read's. They are read again in the background.
   */
  unconfirmed: boolean;
}

export const NO_ROWS: HeldRows = { userId: null, profile: null, business: null, error: null, unconfirmed: false };

/** How the rows of a user just taken up are first read. */
export interface FirstRead {
  userId: string;
  /** Set when the backend is known to be away: the kept rows are taken without asking. */
  away: string | null;
  /** When the start-up's time limit ends (epoch ms); the first read waits no longer. Null: its own limit. */
  deadline: number | null;
}

export interface AccountRowsOptions {
  client: BackendClient;
  storage: KeyValueStorage | null;
  network: NetworkStatus;
  limitMs: number;
  recheckEveryMs: number;
}

/** `next` unless it holds the same as `previous`, so the screens see no change. */
function same<T>(previous: T | null, next: T | null): T | null {
  return previous !== null && next !== null && JSON.stringify(previous) === JSON.stringify(next) ? previous : next;
}

export function useAccountRows(first: FirstRead | null, { client, storage, network, limitMs, recheckEveryMs }: AccountRowsOptions) {
  const [rows, setRows] = useState<HeldRows>(NO_ROWS);
  const userId = first?.userId ?? null;
  // The user whose rows may be taken in and kept; null from the moment of a sign-out, so a
  // read still under way then neither shows nor remembers anything.
  const currentUser = useRef<string | null>(null);
  currentUser.current = userId;
  const inFlight = useRef<{ userId: string; read: Promise<void> } | null>(null);

  const take = useCallback(
    (id: string, read: RowsRead) => {
      if (currentUser.current !== id) return;
      if (read.kind === "unreachable") {
        network.set("offline");
        const remembered = readRememberedAccount(storage, id);
        setRows((previous) => {
          // Rows already shown stay (nothing changes for the screens), to be read again.
          if (previous.userId === id && previous.business) return previous.unconfirmed ? previous : { ...previous, unconfirmed: true };
          return remembered
            ? { userId: id, ...remembered, error: null, unconfirmed: true }
            : { userId: id, profile: null, business: null, error: read.error, unconfirmed: false };
        });
        return;
      }
      network.set("online");
      if (read.kind === "rows") {
        rememberAccount(storage, id, { profile: read.profile, business: read.business });
        setRows((previous) => {
          const mine = previous.userId === id;
          return {
            userId: id,
            profile: same(mine ? previous.profile : null, read.profile),
            business: same(mine ? previous.business : null, read.business),
            error: null,
            unconfirmed: false,
          };
        });
      } else {
        // The backend answered otherwise than before: what the device kept no longer holds.
        forgetAccount(storage, id);
        setRows({ userId: id, profile: read.profile, business: null, error: read.error, unconfirmed: false });
      }
    },
    [network, storage],
  );

  /** Reads the rows of `id` once; a read asked for while one is under way joins it. */
  const reload = useCallback(
    (id: string, withinMs: number = limitMs): Promise<void> => {
      const running = inFlight.current;
      if (running && running.userId === id) return running.read;
      const read = readAccountRows(client, id, withinMs)
        .then((answer) => take(id, answer))
        .finally(() => {
          if (inFlight.current?.read === read) inFlight.current = null;
        });
      inFlight.current = { userId: id, read };
      return read;
    },
    [client, limitMs, take],
  );

  useEffect(() => {
    if (!first) return;
    const left = first.deadline === null ? limitMs : first.deadline - Date.now();
    if (first.away || left <= 0) take(first.userId, { kind: "unreachable", error: first.away ?? SIGN_IN_NO_ANSWER });
    else void reload(first.userId, left);
  }, [first, limitMs, reload, take]);

  // While the screens run on rows the backend has not confirmed, they are read again as
  // soon as the backend is found answering and every so often.
  const unconfirmed = userId !== null && rows.userId === userId && rows.unconfirmed;
  useEffect(() => {
    if (!unconfirmed || !userId) return;
    const unsubscribe = network.subscribe((state) => {
      if (state === "online") void reload(userId);
    });
    const timer = setInterval(() => void reload(userId), recheckEveryMs);
    return () => {
      unsubscribe();
      clearInterval(timer);
    };
  }, [unconfirmed, userId, network, recheckEveryMs, reload]);

  /** Lets go of the rows at once (a sign-out): a read under way then takes nothing in. */
  const release = useCallback(() => {
    currentUser.current = null;
    setRows(NO_ROWS);
  }, []);

  const current = userId !== null && rows.userId === userId ? rows : null;
  return { rows: current, reload, release };
}
