import { afterEach, describe, expect, it, vi } from "vitest";
import { getThermalTemplates, lastKnownThermalTemplates, loadThermalTemplates, type TemplateBackend } from "./thermal-templates";

function backendAnswering(answer: { data: unknown; error: { message: string } | null }) {
  const filters: Array<[string, unknown]> = [];
  const query = {
    eq(column: string, value: unknown) {
      filters.push([column, value]);
      return query;
    },
    then: (resolve: (value: typeof answer) => unknown, reject?: (reason: unknown) => unknown) =>
      Promise.resolve(answer).then(resolve, reject),
  };
  const client = { from: (_table: string) => ({ select: (_columns: string) => query }) } as unknown as TemplateBackend;
  return { client, filters };
}

describe("getThermalTemplates", () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    [{ layout: { width: "58mm" }, paper_width: "80mm" }, "thermal_58"],
    [{ layout: { width: "80mm" }, paper_width: "58mm" }, "thermal_80"],
    [{ paper_width: 58 }, "thermal_58"],
    [{}, "thermal_80"],
    [null, "thermal_80"],
  ])("config %j gives %s", async (config, kind) => {
    const { client } = backendAnswering({ data: [{ id: "t1", template_config: config }], error: null });
    const [template] = await getThermalTemplates({ client });
    expect(template?.template_type).toBe(kind);
  });

  it("lifts QR mode, logo, header and footer out of the configuration, reading only thermal rows of the business", async () => {
    const { client, filters } = backendAnswering({
      data: [
        { id: "t1", is_default: true, layout_config: { show_sku: true }, template_config: { qr_mode: "none", header_content: "Thanks!", footer_content: "Come again" } },
        { id: "t2", template_config: {} },
      ],
      error: null,
    });
    const templates = await getThermalTemplates({ client, businessId: "b1" });
    expect(filters).toEqual([["template_type", "thermal_receipt"], ["business_id", "b1"]]);
    expect(templates[0]).toMatchObject({ id: "t1", is_default: true, layout_config: { show_sku: true }, qr_mode: "none", logo_url: null, header_content: "Thanks!", footer_content: "Come again" });
    expect(templates[1]).toMatchObject({ qr_mode: "auto", header_content: null, footer_content: null });
  });

  it("logs a read error and answers an empty list", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { client } = backendAnswering({ data: null, error: { message: "denied" } });
    expect(await getThermalTemplates({ client })).toEqual([]);
    expect(log).toHaveBeenCalledWith("Error fetching thermal templates:", { message: "denied" });
  });

  it("keeps the last list read on the device and answers it, at once or when a later read fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const values = new Map<string, string>();
    const storage = { getItem: (k: string) => values.get(k) ?? null, setItem: (k: string, v: string) => void values.set(k, v), removeItem: (k: string) => void values.delete(k) };
    expect(lastKnownThermalTemplates("b1", storage)).toBeNull();
    const { client } = backendAnswering({ data: [{ id: "t1", template_config: { paper_width: "58mm", footer_content: "Bye" } }], error: null });
    await loadThermalTemplates({ client, businessId: "b1", storage });

    const kept = [expect.objectContaining({ id: "t1", template_type: "thermal_58", footer_content: "Bye" })];
    expect(lastKnownThermalTemplates("b1", storage)).toEqual(kept);
    expect(lastKnownThermalTemplates("b2", storage)).toBeNull();
    const down = backendAnswering({ data: null, error: { message: "Failed to fetch" } });
    expect(await loadThermalTemplates({ client: down.client, businessId: "b1", storage })).toEqual(kept);
  });
});
