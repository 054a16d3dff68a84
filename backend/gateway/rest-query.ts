// Turns the PostgREST subset that supabase-js sends into SQL. Names are looked up in
// the schema cache and quoted from the catalogue's spelling; every value becomes a
// bound parameter.
import { quoteIdent } from "./db";
import { restFailure } from "./errors";
import { MAX_JSON_DEPTH, nestedDeeperThan } from "./json";
import type { Column, Procedure, SchemaCache, Table } from "./schema";

// `apikey` may travel in the query instead of a header; it is the caller's key, not a filter.
const RESERVED_PARAMS = new Set(["select", "order", "limit", "offset", "columns", "on_conflict", "apikey"]);
const COMPARISONS: Record<string, string> = { eq: "=", neq: "<>", gt: ">", gte: ">=", lt: "<", lte: "<=" };
const TABLE_ALIAS = "_t";

// Number text, in arguments and in filters: plain decimals only. PostgreSQL 15 refuses
// "0x10" and "1_000" while later versions (and PGlite) read them as 16 and 1000, so both
// are refused here before either database reads them. The spellings of NaN and the
// infinities pass, for the database to answer as it does for any such number.
const PLAIN_DECIMAL = /^-?[0-9]+(\.[0-9]+)?$/;
const NOT_FINITE_SPELLINGS = new Set(["nan", "infinity", "+infinity", "-infinity", "inf", "+inf", "-inf"]);

function isNumberText(text: string): boolean {
  return PLAIN_DECIMAL.test(text) || NOT_FINITE_SPELLINGS.has(text.toLowerCase());
}

/** Column types whose input the two databases read differently (see isNumberText). */
const NUMBER_TYPE = /^(numeric|integer|bigint|smallint)\b/;

function checkNumberFilter(column: string, value: string): void {
  if (!isNumberText(value)) throw restFailure(400, "22P02", `Filter on ${column}: "${value}" is not a plain decimal such as "12.50".`);
}

export function findTable(schema: SchemaCache, name: string): Table {
  const table = schema.tables.get(name);
  if (!table) {
    throw restFailure(404, "PGRST205", `Could not find the table 'public.${name}' in the schema cache`);
  }
  return table;
}

function unknownColumn(table: Table, column: string) {
  return restFailure(400, "42703", `column ${table.name}.${column} does not exist`);
}

function checkColumn(table: Table, column: string): string {
  if (!table.columns.has(column)) throw unknownColumn(table, column);
  return quoteIdent(column);
}

function unquote(name: string): string {
  return name.length >= 2 && name.startsWith('"') && name.endsWith('"') ? name.slice(1, -1) : name;
}

/** Splits on commas that are not inside double quotes or parentheses. */
function splitTopLevel(text: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let quoted = false;
  let current = "";
  for (const char of text) {
    if (char === '"') quoted = !quoted;
    if (!quoted && char === "(") depth += 1;
    if (!quoted && char === ")") depth -= 1;
    if (!quoted && depth === 0 && char === ",") {
      parts.push(current);
      current = "";
    } else {
      current += char;
    }
  }
  parts.push(current);
  return parts;
}

/** The select list: `*`, column names and `alias:column`; embedded rows are not offered. */
export function selectList(table: Table, select: string | null): string {
  if (select === null || select === "" || select === "*") return `${TABLE_ALIAS}.*`;
  const items = splitTopLevel(select).map((raw) => {
    const item = raw.trim();
    if (item === "*") return `${TABLE_ALIAS}.*`;
    if (/[()]/.test(item) || item.includes("->") || item.includes("::")) {
      throw restFailure(400, "PGRST100", `"failed to parse select parameter (${select})"`, `Unsupported select item: ${item}`);
    }
    const colon = item.indexOf(":");
    const alias = colon >= 0 ? unquote(item.slice(0, colon)) : null;
    const column = unquote(colon >= 0 ? item.slice(colon + 1) : item);
    if (column === "" || alias === "") {
      throw restFailure(400, "PGRST100", `"failed to parse select parameter (${select})"`);
    }
    const quoted = `${TABLE_ALIAS}.${checkColumn(table, column)}`;
    return alias ? `${quoted} as ${quoteIdent(alias)}` : quoted;
  });
  return items.join(", ");
}

function parseInList(value: string, key: string): string[] {
  if (!value.startsWith("(") || !value.endsWith(")")) {
    throw restFailure(400, "PGRST100", `"failed to parse filter (in.${value})"`, `Bad filter on ${key}`);
  }
  const inner = value.slice(1, -1);
  if (inner === "") return [];
  return splitTopLevel(inner).map((item) => {
    const trimmed = item.trim();
    return trimmed.startsWith('"') && trimmed.endsWith('"') ? trimmed.slice(1, -1).replace(/\\(.)/g, "$1") : trimmed;
  });
}

export interface Filters {
  where: string;
  params: unknown[];
}

/** Horizontal filters (`col=op.value`), appended to `params` from `firstParam` on. */
export function filters(table: Table, query: URLSearchParams, params: unknown[]): Filters {
  const conditions: string[] = [];
  for (const [key, raw] of query) {
    if (RESERVED_PARAMS.has(key)) continue;
    if (key === "or" || key === "and" || key === "not.or" || key === "not.and") {
      throw restFailure(400, "PGRST100", `"failed to parse logic tree (${raw})"`, "Logical filters are not supported by this backend");
    }
    const column = `${TABLE_ALIAS}.${checkColumn(table, key)}`;
    // Values travel as text and are cast to the column's catalogue type, so both
    // drivers bind them the same way.
    const type = (table.columns.get(key) as Column).type;
    if ((type === "json" || type === "jsonb") && nestedDeeperThan(raw, MAX_JSON_DEPTH)) {
      throw restFailure(400, "PGRST100", `"failed to parse filter on ${key}"`, `JSON is nested more than ${MAX_JSON_DEPTH} levels deep`);
    }
    let rest = raw;
    let negate = false;
    if (rest.startsWith("not.")) {
      negate = true;
      rest = rest.slice(4);
    }
    const dot = rest.indexOf(".");
    const operator = dot >= 0 ? rest.slice(0, dot) : rest;
    const value = dot >= 0 ? rest.slice(dot + 1) : "";
    let condition: string;
    if (operator in COMPARISONS) {
      if (NUMBER_TYPE.test(type)) checkNumberFilter(key, value);
      params.push(value);
      condition = `${column} ${COMPARISONS[operator]} $${params.length}::text::${type}`;
    } else if (operator === "like" || operator === "ilike") {
      params.push(value.replace(/\*/g, "%"));
      condition = `${column}::text ${operator === "like" ? "like" : "ilike"} $${params.length}::text`;
    } else if (operator === "is") {
      const allowed: Record<string, string> = { null: "null", true: "true", false: "false", unknown: "unknown" };
      const literal = allowed[value.toLowerCase()];
      if (!literal) throw restFailure(400, "PGRST100", `"failed to parse filter (is.${value})"`, `Bad filter on ${key}`);
      condition = `${column} is ${literal}`;
    } else if (operator === "in") {
      const items = parseInList(value, key);
      if (NUMBER_TYPE.test(type)) for (const item of items) checkNumberFilter(key, item);
      params.push(items);
      condition = `${column} = any($${params.length}::text[]::${type}[])`;
    } else {
      throw restFailure(400, "PGRST100", `"failed to parse filter (${raw})"`, `Unknown operator ${operator} on ${key}`);
    }
    conditions.push(negate ? `not (${condition})` : condition);
  }
  return { where: conditions.length ? `where ${conditions.join(" and ")}` : "", params };
}

export function orderBy(table: Table, order: string | null): string {
  if (!order) return "";
  const terms = splitTopLevel(order).map((term) => {
    const [name = "", ...modifiers] = term.trim().split(".");
    const parts = [`${TABLE_ALIAS}.${checkColumn(table, unquote(name))}`];
    for (const modifier of modifiers) {
      if (modifier === "asc" || modifier === "desc") parts.push(modifier);
      else if (modifier === "nullsfirst") parts.push("nulls first");
      else if (modifier === "nullslast") parts.push("nulls last");
      else throw restFailure(400, "PGRST100", `"failed to parse order (${order})"`);
    }
    return parts.join(" ");
  });
  return `order by ${terms.join(", ")}`;
}

function nonNegativeInteger(value: string | null, name: string): number | null {
  if (value === null) return null;
  if (!/^\d{1,9}$/.test(value)) throw restFailure(400, "PGRST100", `"failed to parse ${name} parameter (${value})"`);
  return Number(value);
}

export function paging(query: URLSearchParams): string {
  const limit = nonNegativeInteger(query.get("limit"), "limit");
  const offset = nonNegativeInteger(query.get("offset"), "offset");
  return `${limit !== null ? `limit ${limit}` : ""} ${offset !== null ? `offset ${offset}` : ""}`.trim();
}

export interface Statement {
  text: string;
  params: unknown[];
}

/** Rows as one JSON array text plus their number. */
function asJsonRows(inner: string): string {
  return `select coalesce(json_agg(_r), '[]')::text as body, count(*)::int as row_count from (${inner}) as _r`;
}

export function readStatements(table: Table, query: URLSearchParams): { rows: Statement; count: Statement } {
  const params: unknown[] = [];
  const { where } = filters(table, query, params);
  const from = `from public.${quoteIdent(table.name)} as ${TABLE_ALIAS} ${where}`;
  const rows = asJsonRows(`select ${selectList(table, query.get("select"))} ${from} ${orderBy(table, query.get("order"))} ${paging(query)}`);
  return { rows: { text: rows, params }, count: { text: `select count(*)::int as total ${from}`, params } };
}

function bodyColumns(table: Table, rows: Record<string, unknown>[], columnsParam: string | null): string[] {
  const names = columnsParam
    ? splitTopLevel(columnsParam).map((name) => unquote(name.trim()))
    : [...new Set(rows.flatMap((row) => Object.keys(row)))];
  for (const name of names) {
    if (!table.columns.has(name)) {
      throw restFailure(400, "PGRST204", `Could not find the '${name}' column of '${table.name}' in the schema cache`);
    }
  }
  return names;
}

export function insertStatement(table: Table, query: URLSearchParams, body: unknown, returning: boolean): Statement {
  const rows = Array.isArray(body) ? body : [body];
  if (rows.length === 0 || rows.some((row) => typeof row !== "object" || row === null || Array.isArray(row))) {
    throw restFailure(400, "PGRST102", "Empty or invalid json", "An insert takes an object or a list of objects");
  }
  const names = bodyColumns(table, rows as Record<string, unknown>[], query.get("columns"));
  const target = `public.${quoteIdent(table.name)}`;
  const columnList = names.map(quoteIdent).join(", ");
  const insert = names.length
    ? `insert into ${target} (${columnList}) select ${columnList} from jsonb_populate_recordset(null::${target}, $1::text::jsonb)`
    : `insert into ${target} select from jsonb_array_elements($1::text::jsonb)`;
  if (!returning) return { text: insert, params: [JSON.stringify(rows)] };
  const text = `with ${TABLE_ALIAS} as (${insert} returning *) ${asJsonRows(`select ${selectList(table, query.get("select"))} from ${TABLE_ALIAS}`)}`;
  return { text, params: [JSON.stringify(rows)] };
}

export function updateStatement(table: Table, query: URLSearchParams, body: unknown, returning: boolean): Statement {
  if (typeof body !== "object" || body === null || Array.isArray(body)) {
    throw restFailure(400, "PGRST102", "Empty or invalid json", "An update takes one object");
  }
  const names = bodyColumns(table, [body as Record<string, unknown>], query.get("columns"));
  if (names.length === 0) throw restFailure(400, "PGRST102", "Empty or invalid json", "An update needs at least one column");
  const params: unknown[] = [JSON.stringify(body)];
  const { where } = filters(table, query, params);
  const target = `public.${quoteIdent(table.name)}`;
  const assignments = names.map((name) => `${quoteIdent(name)} = _v.${quoteIdent(name)}`).join(", ");
  const update = `update ${target} as ${TABLE_ALIAS} set ${assignments} from jsonb_populate_record(null::${target}, $1::text::jsonb) as _v ${where}`;
  if (!returning) return { text: update, params };
  // The returned rows are the updated rows as stored, read back from the update itself.
  const selected = selectList(table, query.get("select"));
  const text = `with _u as (${update} returning ${TABLE_ALIAS}.*) ${asJsonRows(`select ${selected} from _u as ${TABLE_ALIAS}`)}`;
  return { text, params };
}

/** Picks the overload whose arguments fit the names given. */
export function findProcedure(schema: SchemaCache, name: string, argNames: string[]): Procedure {
  const candidates = schema.procedures.get(name) ?? [];
  const match = candidates.find(
    (procedure) =>
      argNames.every((arg) => procedure.args.some((declared) => declared.name === arg)) &&
      procedure.args.every((declared) => !declared.required || argNames.includes(declared.name)),
  );
  if (!match) {
    const listed = argNames.length ? argNames.join(", ") : "";
    throw restFailure(
      404,
      "PGRST202",
      `Could not find the function public.${name}(${listed}) in the schema cache`,
      `Searched for the function public.${name} with parameters ${listed || "(none)"} or with a single unnamed json/jsonb parameter, but no matches were found in the schema cache.`,
    );
  }
  return match;
}

function checkNumericArgument(name: string, value: unknown): void {
  if (value === null || value === undefined || typeof value === "number") return;
  if (typeof value === "string" && isNumberText(value)) return;
  throw restFailure(400, "22P02", `${name} must be a number or a plain decimal text such as "12.50".`);
}

/** A call by argument names; each value travels as JSON and is cast to the declared type. */
export function procedureStatement(procedure: Procedure, args: Record<string, unknown>): Statement & { returnsVoid: boolean } {
  const params: unknown[] = [];
  const named = Object.entries(args).map(([name, value]) => {
    const declared = procedure.args.find((arg) => arg.name === name);
    if (!declared) throw new Error(`argument ${name} not declared`);
    if (declared.type === "numeric") checkNumericArgument(name, value);
    params.push(value === undefined || value === null ? null : JSON.stringify(value));
    const slot = `$${params.length}::text::jsonb`;
    let expression: string;
    if (declared.type === "jsonb" || declared.type === "json") expression = `${slot}::${declared.type}`;
    else if (declared.type.endsWith("[]")) expression = `(select array_agg(_e) from jsonb_array_elements_text(${slot}) as _e)::${declared.type}`;
    else expression = `(${slot} #>> '{}')::${declared.type}`;
    return `${quoteIdent(name)} => ${expression}`;
  });
  const call = `public.${quoteIdent(procedure.name)}(${named.join(", ")})`;
  if (procedure.returnsSet) {
    return { text: `select coalesce(json_agg(_r), '[]')::text as body from ${call} as _r`, params, returnsVoid: false };
  }
  if (procedure.returnType === "void") return { text: `select ${call}`, params, returnsVoid: true };
  return { text: `select to_json(${call})::text as body`, params, returnsVoid: false };
}
