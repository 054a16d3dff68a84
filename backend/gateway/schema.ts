// The live schema of the exposed `public` schema: table and column names and the
// remote procedures with their argument names. Request names are checked against
// it; nothing a request names reaches SQL unless it is found here.
import type { Queryable } from "./db";

export interface Column {
  name: string;
  type: string;
}

export interface Table {
  name: string;
  columns: Map<string, Column>;
}

export interface ProcedureArgument {
  name: string;
  type: string;
  required: boolean;
}

export interface Procedure {
  name: string;
  args: ProcedureArgument[];
  returnsSet: boolean;
  returnType: string;
  /** Declared STABLE or IMMUTABLE: it may not change data, so GET and HEAD may run it. */
  readOnly: boolean;
}

export interface SchemaCache {
  tables: Map<string, Table>;
  procedures: Map<string, Procedure[]>;
}

export async function loadSchema(db: Queryable): Promise<SchemaCache> {
  const columnRows = await db.query<{ table_name: string; column_name: string; column_type: string }>(
    `select c.relname as table_name, a.attname as column_name,
            format_type(a.atttypid, a.atttypmod) as column_type
       from pg_class c
       join pg_namespace n on n.oid = c.relnamespace
       join pg_attribute a on a.attrelid = c.oid
      where n.nspname = 'public' and c.relkind in ('r', 'v', 'm', 'p')
        and a.attnum > 0 and not a.attisdropped
      order by c.relname, a.attnum`,
  );
  const tables = new Map<string, Table>();
  for (const row of columnRows) {
    let table = tables.get(row.table_name);
    if (!table) {
      table = { name: row.table_name, columns: new Map() };
      tables.set(row.table_name, table);
    }
    table.columns.set(row.column_name, { name: row.column_name, type: row.column_type });
  }

  const procedureRows = await db.query<{
    name: string;
    arg_names: string[] | null;
    arg_types: string[];
    arg_modes: string[] | null;
    default_count: number;
    returns_set: boolean;
    return_type: string;
    volatility: string;
  }>(
    `select p.proname as name, p.proargnames as arg_names,
            array(select format_type(t, null) from unnest(p.proargtypes) as t) as arg_types,
            p.proargmodes::text[] as arg_modes, p.pronargdefaults::int as default_count,
            p.proretset as returns_set, format_type(p.prorettype, null) as return_type,
            p.provolatile::text as volatility
       from pg_proc p
       join pg_namespace n on n.oid = p.pronamespace
      where n.nspname = 'public' and p.prokind = 'f'`,
  );
  const procedures = new Map<string, Procedure[]>();
  for (const row of procedureRows) {
    // Only procedures whose arguments are all named inputs can be called by name.
    if (row.arg_modes && row.arg_modes.some((mode) => mode !== "i")) continue;
    const names = row.arg_names ?? [];
    if (names.length < row.arg_types.length || names.some((name) => !name)) continue;
    const firstOptional = row.arg_types.length - row.default_count;
    const args = row.arg_types.map((type, index) => ({
      name: names[index] as string,
      type,
      required: index < firstOptional,
    }));
    const list = procedures.get(row.name) ?? [];
    list.push({ name: row.name, args, returnsSet: row.returns_set, returnType: row.return_type, readOnly: row.volatility !== "v" });
    procedures.set(row.name, list);
  }
  return { tables, procedures };
}
