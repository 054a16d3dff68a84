// The business's connected payment gateways as the page may see them: the gateway's name,
// its modes and only the public part of its configuration (reader ids, location,
// publishable key). The backend answers that part alone (`public_config`); the whole
// configuration, with the gateway's secret keys, is not readable by a signed-in member.
import { customSupabaseClient } from "@/shared/data/backend-client";

/** The public part of a gateway configuration. */
export interface GatewayPublicConfig {
  /** The business's default card reader. */
  terminalReaderId: string | null;
  /** One card reader per store id; an entry may hold an empty id. */
  terminalReaders: Record<string, string> | null;
  terminalLocationId: string | null;
  publishableKey: string | null;
}

export interface ActiveGateway {
  provider: string;
  gateway_name: string;
  is_active: boolean;
  is_test_mode: boolean;
  status: string;
  config: GatewayPublicConfig | null;
}

export interface ReadError {
  message?: string | null;
}

export interface ActiveGatewaysAnswer {
  data: ActiveGateway[];
  error: ReadError | null;
}

/** A list read narrowed by equality filters and an order, answering rows or an error. */
export interface ListQuery extends PromiseLike<{ data: Array<Record<string, unknown>> | null; error: ReadError | null }> {
  eq(column: string, value: unknown): ListQuery;
  order(column: string, options?: { ascending?: boolean }): ListQuery;
}

/** The slice of the backend client that reads lists of rows; the shared client fits it. */
export interface ListReader {
  from(table: string): { select(columns: string): ListQuery };
}

const pageClient = (): ListReader => customSupabaseClient as unknown as ListReader;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function textOrNull(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

/** A stored configuration reduced to its public fields; anything that is not a record gives none. */
export function toGatewayPublicConfig(config: unknown): GatewayPublicConfig | null {
  if (!isRecord(config)) return null;
  let terminalReaders: Record<string, string> | null = null;
  if (isRecord(config.terminalReaders)) {
    terminalReaders = {};
    // A value that is not a text still marks the store as set up, but names no reader.
    for (const [storeId, readerId] of Object.entries(config.terminalReaders)) {
      terminalReaders[storeId] = typeof readerId === "string" ? readerId : "";
    }
  }
  return {
    terminalReaderId: textOrNull(config.terminalReaderId),
    terminalReaders,
    terminalLocationId: textOrNull(config.terminalLocationId),
    publishableKey: textOrNull(config.publishableKey),
  };
}

/**
 * The active, connected gateways of a business, oldest first so that "the first row of a
 * provider" is the same one the backend's gateway check uses. Never throws: a failed read
 * answers no rows and the error.
 */
export async function getActiveGateways(
  businessId: string | null | undefined,
  client: ListReader = pageClient(),
): Promise<ActiveGatewaysAnswer> {
  if (!businessId) return { data: [], error: null };
  try {
    const { data, error } = await client
      .from("payment_gateway_configs")
      .select("gateway_name, public_config, is_active, is_test_mode, status")
      .eq("business_id", businessId)
      .eq("is_active", true)
      .eq("status", "connected")
      .order("created_at", { ascending: true });
    if (error) return { data: [], error };
    return {
      data: (data ?? []).map((row) => {
        const name = typeof row.gateway_name === "string" ? row.gateway_name : "";
        return {
          provider: name,
          gateway_name: name,
          is_active: row.is_active === true,
          is_test_mode: row.is_test_mode === true,
          status: typeof row.status === "string" ? row.status : "",
          config: toGatewayPublicConfig(row.public_config),
        };
      }),
      error: null,
    };
  } catch (failure) {
    const message = failure instanceof Error ? failure.message : String(failure);
    return { data: [], error: { message } };
  }
}
