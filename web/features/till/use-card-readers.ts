// Every card reader of the business with its last checked status, for the device check
// panel: loaded when the business is known, checked on demand.
import { useCallback, useEffect, useRef, useState } from "react";
import { customSupabaseClient } from "@/shared/data/backend-client";
import { getActiveGateways, type ListReader } from "@/shared/payments/active-gateways";
import {
  checkCardReaders,
  loadBusinessStores,
  loadReaderList,
  type CardReaderStatus,
  type FunctionCaller,
  type ReaderListSources,
} from "./card-readers";
import { useMountedRef } from "./use-mounted-ref";

export interface CardReadersDeps extends ReaderListSources {
  client: FunctionCaller;
  now: () => number;
}

export interface CardReaders {
  readers: CardReaderStatus[];
  /** Null until the first load with a business id ends. */
  configured: boolean | null;
  testMode: boolean;
  keyMode: string | null;
  checking: boolean;
  checkedAt: number | null;
  check(): Promise<void>;
  reload(): Promise<CardReaderStatus[]>;
}

const pageClient = () => customSupabaseClient as unknown as ListReader & FunctionCaller;

const PAGE_DEPS: CardReadersDeps = {
  getActiveGateways: (businessId) => getActiveGateways(businessId, pageClient()),
  loadStores: (businessId) => loadBusinessStores(pageClient(), businessId),
  get client() {
    return pageClient();
  },
  now: () => Date.now(),
};

function sameReader(a: CardReaderStatus, b: CardReaderStatus): boolean {
  return a.provider === b.provider && a.id === b.id;
}

export function useCardReaders(businessId: string | null | undefined, deps: CardReadersDeps = PAGE_DEPS): CardReaders {
  const [readers, setReaders] = useState<CardReaderStatus[]>([]);
  const [configured, setConfigured] = useState<boolean | null>(null);
  const [testMode, setTestMode] = useState(false);
  const [keyMode, setKeyMode] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  const [checkedAt, setCheckedAt] = useState<number | null>(null);
  const lastLoaded = useRef<CardReaderStatus[]>([]);
  const mounted = useMountedRef();
  const depsRef = useRef(deps);
  depsRef.current = deps;

  const reload = useCallback(async (): Promise<CardReaderStatus[]> => {
    if (!businessId) return [];
    const list = await loadReaderList(depsRef.current, businessId);
    lastLoaded.current = list.readers;
    if (mounted.current) {
      setConfigured(list.readers.length > 0);
      setTestMode(list.testMode);
      // A reload refreshes names; what the last check found stays on the rows.
      setReaders((shown) =>
        list.readers.map((reader) => {
          const known = shown.find((row) => sameReader(row, reader));
          return known ? { ...reader, status: known.status, error: known.error, stripeLabel: known.stripeLabel } : reader;
        }),
      );
    }
    return list.readers;
  }, [businessId, mounted]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const check = useCallback(async (): Promise<void> => {
    if (!businessId) return;
    let list = lastLoaded.current;
    if (list.length === 0) list = await reload();
    if (list.length === 0) return;
    if (mounted.current) setChecking(true);
    const { client, now } = depsRef.current;
    const result = await checkCardReaders(client, businessId, list);
    if (!mounted.current) return;
    setReaders(result.readers);
    setKeyMode(result.keyMode);
    setChecking(false);
    setCheckedAt(now());
  }, [businessId, mounted, reload]);

  return { readers, configured, testMode, keyMode, checking, checkedAt, check, reload };
}
