// The business's thermal receipt templates, shaped for the receipt printer: the paper
// kind from the template's width, and the QR mode, logo, header and footer lifted out of
// its configuration.
import { customSupabaseClient } from "@/shared/data/backend-client";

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

/** The thermal receipt templates; an empty list when they cannot be read. */
export async function getThermalTemplates(
  options: { client?: TemplateBackend; businessId?: string | null } = {},
): Promise<ThermalTemplate[]> {
  const client = options.client ?? (customSupabaseClient as unknown as TemplateBackend);
  try {
    let query = client.from("app_invoice_templates").select(COLUMNS).eq("template_type", "thermal_receipt");
    if (options.businessId) query = query.eq("business_id", options.businessId);
    const { data, error } = await query;
    if (error) throw error;
    return (Array.isArray(data) ? data : []).map((row) => shapeThermalTemplate(record(row) ?? {}));
  } catch (failure) {
    console.error("Error fetching thermal templates:", failure);
    return [];
  }
}
