// The till's own card reader: the one its store uses, checked through the backend's
// gateway check with the single-reader request.
import { customSupabaseClient } from "@/shared/data/backend-client";
import { getActiveGateways, type ActiveGatewaysAnswer } from "@/shared/payments/active-gateways";
import {
  CHECK_FAILED,
  errorMessage,
  functionFailureText,
  pickTerminalReader,
  type CardReaderProvider,
  type FunctionCaller,
  type ReaderChoice,
  type ReaderStatus,
} from "./card-readers";

const PAYMENT_SETTINGS_FAILED = "Could not load payment settings.";

export interface TillReaderCheck {
  provider: CardReaderProvider | null;
  id: string | null;
  status: ReaderStatus;
  label: string | null;
  error: string | null;
}

/** A reader choice, none, or why no choice could be made. */
export type TillReaderChoice = ReaderChoice | { error: string } | null;

export type GatewaysLoader = (businessId: string | null | undefined) => Promise<ActiveGatewaysAnswer>;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export async function loadTillReader(
  businessId: string | null | undefined,
  storeId: string | null | undefined,
  loadGateways: GatewaysLoader = getActiveGateways,
): Promise<TillReaderChoice> {
  const { data, error } = await loadGateways(businessId);
  if (error) return { error: errorMessage(error) ?? PAYMENT_SETTINGS_FAILED };
  return pickTerminalReader(data, storeId);
}

export async function checkTillReader(
  businessId: string | null | undefined,
  choice: TillReaderChoice,
  client: FunctionCaller = customSupabaseClient as unknown as FunctionCaller,
): Promise<TillReaderCheck | null> {
  if (choice === null) return null;
  if ("error" in choice) return { provider: null, id: null, status: "error", label: null, error: choice.error };
  const failed = (error: string): TillReaderCheck => ({ provider: choice.provider, id: choice.id, status: "error", label: null, error });
  try {
    const { data, error } = await client.functions.invoke("validate-gateway", {
      body: { businessId, gateway: choice.provider ?? "stripe", readerId: choice.id },
    });
    if (error) return failed(await functionFailureText(error));
    const answer = isRecord(data) ? data : {};
    const details = isRecord(answer.details) ? answer.details : {};
    const reader = details.reader;
    if (answer.success !== true || !isRecord(reader)) {
      return failed(typeof answer.error === "string" && answer.error !== "" ? answer.error : CHECK_FAILED);
    }
    if (reader.error !== undefined && reader.error !== null && reader.error !== "") return failed(String(reader.error));
    return {
      provider: choice.provider,
      id: choice.id,
      status: reader.status === "online" ? "online" : "offline",
      label: typeof reader.label === "string" && reader.label !== "" ? reader.label : null,
      error: null,
    };
  } catch (thrown) {
    return failed(errorMessage(thrown) ?? CHECK_FAILED);
  }
}
