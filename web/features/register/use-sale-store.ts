import { useEffect, useState } from "react";
import { customSupabaseClient } from "@/shared/data/backend-client";

/** The store a sale belongs to: the first active sellable one, else the first. */
export function useSaleStore(businessId: string | null): string | null {
  const [storeId, setStoreId] = useState<string | null>(null);
  useEffect(() => {
    if (!businessId) return;
    let mounted = true;
    void customSupabaseClient
      .from("stores")
      .select("id, is_active, is_sellable")
      .eq("business_id", businessId)
      .then(({ data }) => {
        if (!mounted || !Array.isArray(data)) return;
        const stores = data as Array<{ id: string; is_active: boolean | null; is_sellable: boolean | null }>;
        const chosen = stores.find((s) => s.is_active !== false && s.is_sellable !== false) ?? stores[0];
        setStoreId(chosen?.id ?? null);
      });
    return () => {
      mounted = false;
    };
  }, [businessId]);
  return storeId;
}
