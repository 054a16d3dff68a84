// The business's thermal receipt templates, shaped for the receipt printer: the paper
// kind from the template's width, and the QR mode, logo, header and footer lifted out of
// its configuration.
import { browserLocalStorage, customSupabaseClient, type KeyValueStorage } from "@/shared/data/backend-client";

/** The last list read for a business is kept under this prefix and the business id. */
export const TEMPLATES_KEPT_KEY_PREFIX = "korvane_thermal_templates::";

export interface ThermalTemplate {
  id: string;
  template_name: string | null;
  template_slug: string | null;
  description: string | null;
  template_html: string | null;
  template_css: string | null;
  template_config: Record<string, unknown> | null;
  layout_config: Record<string, unknown> | null;
  is_default: boolean | null;
  created_at: string | null;
  template_type: "thermal_58" | "thermal_80";
  qr_mode: string;
  logo_url: string | null;
  header_content: string | null;
  footer_content: string | null;
}

interface TemplateQuery {
  eq(column: string, value: unknown): TemplateQuery;
  then: PromiseLike<{ data: unknown; error: { message: string } | null }>["then"];
}

export interface TemplateBackend {
  from(table: string): { select(columns: string): TemplateQuery };
}

const COLUMNS =
  "id, template_name, template_slug, description, template_html, template_css, template_config, layout_config, is_default, created_at";

function record(value: unknown): Record<string, unknown> | null {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

function widthOf(config: Record<string, unknown> | null): string {
  const layoutWidth = record(config?.["layout"])?.["width"];
  const width = layoutWidth ?? config?.["paper_width"] ?? "80mm";
  return String(width);
}

function textOrNull(value: unknown): string | null {
  return value === undefined || value === null ? null : String(value);
}

export function shapeThermalTemplate(row: Record<string, unknown>): ThermalTemplate {
  const config = record(row["template_config"]);
  return {
    ...(row as unknown as ThermalTemplate),
    template_type: widthOf(config).startsWith("58") ? "thermal_58" : "thermal_80",
    qr_mode: textOrNull(config?.["qr_mode"]) ?? "auto",
    logo_url: textOrNull(config?.["logo_url"]),
    header_content: textOrNull(config?.["header_content"]),
    footer_content: textOrNull(config?.["footer_content"]),
  };
}

export interface TemplateOptions {
  client?: TemplateBackend;
  businessId?: string | null;
}

async function readThermalTemplates(options: TemplateOptions): Promise<ThermalTemplate[]> {
  const client = options.client ?? (customSupabaseClient as unknown as TemplateBackend);
  let query = client.from("app_invoice_templates").select(COLUMNS).eq("template_type", "thermal_receipt");
  if (options.businessId) query = query.eq("business_id", options.businessId);
  const { data, error } = await query;
  if (error) throw error;
  return (Array.isArray(data) ? data : []).map((row) => shapeThermalTemplate(record(row) ?? {}));
}

/** The thermal receipt templates; an empty list when they cannot be read. */
export async function getThermalTemplates(options: TemplateOptions = {}): Promise<ThermalTemplate[]> {
  try {
    return await readThermalTemplates(options);
  } catch (failure) {
    console.error("Error fetching thermal templates:", failure);
    return [];
  }
}

/** The list this device last read for the business, or null when it has none. */
export function lastKnownThermalTemplates(
  businessId: string | null | undefined,
  storage: KeyValueStorage | null = browserLocalStorage(),
): ThermalTemplate[] | null {
  if (!businessId || !storage) return null;
  try {
    const parsed: unknown = JSON.parse(storage.getItem(TEMPLATES_KEPT_KEY_PREFIX + businessId) ?? "null");
    return Array.isArray(parsed) ? parsed.map((row) => shapeThermalTemplate(record(row) ?? {})) : null;
  } catch {
    return null;
  }
}

/**
 * The business's templates, kept on this device after every read, so that a receipt can
 * be printed at once from the last known list; when they cannot be read, that list (or
 * an empty one).
 */
export async function loadThermalTemplates(
  options: TemplateOptions & { storage?: KeyValueStorage | null } = {},
): Promise<ThermalTemplate[]> {
  const storage = options.storage === undefined ? browserLocalStorage() : options.storage;
  try {
    const templates = await readThermalTemplates(options);
    if (options.businessId && storage) {
      try {
        storage.setItem(TEMPLATES_KEPT_KEY_PREFIX + options.businessId, JSON.stringify(templates));
      } catch {
        // A full storage only costs printing at once on a later sale.
      }
    }
    return templates;
  } catch (failure) {
    console.error("Error fetching thermal templates:", failure);
    return lastKnownThermalTemplates(options.businessId, storage) ?? [];
  }
}
