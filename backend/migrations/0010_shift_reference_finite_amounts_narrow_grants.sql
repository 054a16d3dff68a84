-- Three rules for what callers may write and read:
-- 1. A sale names only a shift of its own business (open or closed: a sale kept on a
--    device is sent after its shift may have ended). Another business's shift and a shift
--    that does not exist get the same refusal.
-- 2. Money and quantities are finite numbers. numeric(p, s) columns already refuse the
--    infinities (22003), but PostgreSQL takes NaN in them and orders it above every
--    number, so `opening_cash >= 0` let it through.
-- 3. Each table grants callers only the statements the page makes on it; the print
--    audit is written once and read, and a payment gateway's secrets are not readable.

-- 1. The shift reference carries the business.
alter table public.pos_sessions add constraint pos_sessions_business_id_id_key unique (business_id, id);

update public.invoices as i set session_id = null
 where session_id is not null
   and not exists (select 1 from public.pos_sessions as s where s.id = i.session_id and s.business_id = i.business_id);

alter table public.invoices
  add constraint invoices_session_fkey foreign key (business_id, session_id)
    references public.pos_sessions (business_id, id) on delete set null (session_id);

-- 2. Finite amounts.
create or replace function korvane.is_finite(value numeric) returns boolean
language sql immutable
as $$ select value not in ('NaN'::numeric, 'Infinity'::numeric, '-Infinity'::numeric) $$;

-- Rows stored before this rule are kept as they are (not valid); new and changed rows are checked.
do $$
declare
  target record;
begin
  for target in
    select * from (values
      ('invoices', 'subtotal'), ('invoices', 'discount_amount'), ('invoices', 'tax_amount'),
      ('invoices', 'total_amount'),
      ('invoice_items', 'quantity'), ('invoice_items', 'unit_price'), ('invoice_items', 'discount'),
      ('invoice_items', 'tax_rate'), ('invoice_items', 'total_amount'),
      ('pos_sessions', 'opening_cash')
    ) as columns_to_check(table_name, column_name)
  loop
    execute format('alter table public.%I add constraint %I check (%I <> %L::numeric) not valid',
                   target.table_name, target.table_name || '_' || target.column_name || '_not_nan',
                   target.column_name, 'NaN');
  end loop;
end
$$;

create or replace function public.open_pos_session(
  p_business_id uuid,
  p_terminal_id uuid,
  p_opening_cash numeric default 0
)
returns jsonb
language plpgsql
security definer
set search_path = public, pg_temp
as $$
declare
  caller_business uuid := public.current_business_id();
  terminal public.pos_terminals;
  shift public.pos_sessions;
begin
  if caller_business is null or p_business_id is distinct from caller_business then
    raise exception 'You cannot open a shift for this business.' using errcode = '42501';
  end if;
  if not korvane.is_finite(p_opening_cash) then
    raise exception 'p_opening_cash must be a finite number.' using errcode = '22003';
  end if;
  if p_opening_cash is not null and p_opening_cash < 0 then
    raise exception 'The opening cash cannot be negative.' using errcode = '22023';
  end if;
  select * into terminal from public.pos_terminals
   where id = p_terminal_id and business_id = p_business_id
   for update;
  if not found then
    raise exception 'Register not found.' using errcode = 'P0002';
  end if;
  if not terminal.is_active then
    raise exception 'The register % is not active.', terminal.name using errcode = '22023';
  end if;

  select * into shift from public.pos_sessions where terminal_id = terminal.id and status = 'open';
  if found then
    return public.pos_session_answer(shift);
  end if;

  insert into public.pos_sessions (business_id, store_id, terminal_id, opened_by, opening_cash)
  values (p_business_id, terminal.store_id, terminal.id, auth.uid(), coalesce(p_opening_cash, 0))
  returning * into shift;
  return public.pos_session_answer(shift);
end
$$;

-- Two new optional arguments (the sale's own time and its offline number) make a new
-- signature: the old one goes, so that a call by argument names finds exactly one
-- procedure.
drop function public.create_pos_sale(uuid, uuid, jsonb, numeric, numeric, numeric, numeric, text, jsonb, uuid, text, text, text, uuid, text);

create function public.create_pos_sale(
  p_business_id uuid,
  p_store_id uuid,
  p_items jsonb,
  p_total_amount numeric,
  p_subtotal numeric default null,
  p_discount_amount numeric default 0,
  p_tax_amount numeric default 0,
  p_payment_method text default null,
  p_payments jsonb default '[]'::jsonb,
  p_customer_id uuid default null,
  p_customer_name text default null,
  p_status text default 'Paid',
  p_notes text default null,
  p_session_id uuid default null,
  p_idempotency_key text default null,
  p_created_at timestamptz default null,
  p_offline_number text default null
)
returns jsonb
language plpgsql
security definer
set search_path = public, pg_temp
as $$
declare
  caller_business uuid := public.current_business_id();
  next_number bigint;
  invoice public.invoices;
  items jsonb;
  sold_at timestamptz := now();
  shift_opened_at timestamptz;
  bad_line bigint;
  bad_field text;
begin
  if caller_business is null or p_business_id is distinct from caller_business then
    raise exception 'You cannot record a sale for this business.' using errcode = '42501';
  end if;
  if p_items is null or jsonb_typeof(p_items) <> 'array' or jsonb_array_length(p_items) = 0 then
    raise exception 'A sale needs at least one line.' using errcode = '22023';
  end if;
  if exists (select 1 from jsonb_array_elements(p_items) as line where jsonb_typeof(line) <> 'object') then
    raise exception 'Each sale line must be a JSON object.' using errcode = '22023';
  end if;
  bad_field := case
    when not korvane.is_finite(p_total_amount) then 'p_total_amount'
    when not korvane.is_finite(p_subtotal) then 'p_subtotal'
    when not korvane.is_finite(p_discount_amount) then 'p_discount_amount'
    when not korvane.is_finite(p_tax_amount) then 'p_tax_amount'
  end;
  if bad_field is not null then
    raise exception '% must be a finite number.', bad_field using errcode = '22003';
  end if;
  select l.line_number, f.field into bad_line, bad_field
    from jsonb_array_elements(p_items) with ordinality as l(line, line_number)
   cross join unnest(array['quantity', 'unit_price', 'discount', 'tax_rate', 'total_amount']) as f(field)
   where not korvane.is_finite((l.line ->> f.field)::numeric)
   order by l.line_number
   limit 1;
  if bad_line is not null then
    raise exception 'Line %: % must be a finite number.', bad_line, bad_field using errcode = '22003';
  end if;
  if p_store_id is not null and not exists (
       select 1 from public.stores where id = p_store_id and business_id = p_business_id) then
    raise exception 'Store not found.' using errcode = '22023';
  end if;
  if p_session_id is not null then
    select opened_at into shift_opened_at from public.pos_sessions
     where id = p_session_id and business_id = p_business_id;
    if not found then
      raise exception 'Shift not found.' using errcode = '22023';
    end if;
  end if;
  if p_offline_number is not null and char_length(p_offline_number) not between 1 and 64 then
    raise exception 'The offline number must be 1 to 64 characters.' using errcode = '22023';
  end if;
  if p_created_at is not null then
    if not isfinite(p_created_at) then
      raise exception 'The sale time must be a point in time.' using errcode = '22008';
    end if;
    -- A device clock ahead of the server's cannot date a sale in the future, and a sale
    -- of a shift cannot be older than the shift.
    sold_at := greatest(least(p_created_at, now()), shift_opened_at);
  end if;

  insert into korvane.invoice_counters (business_id) values (p_business_id)
    on conflict (business_id) do nothing;
  select last_number into next_number from korvane.invoice_counters
   where business_id = p_business_id for update;

  -- Checked under the counter lock: a retry of a sale that has just committed sees it.
  if p_idempotency_key is not null then
    select * into invoice from public.invoices
     where business_id = p_business_id and idempotency_key = p_idempotency_key;
    if found then
      -- A first try that timed out on the device may have been saved after all; its
      -- kept copy then comes with the number printed on the paper receipt.
      if invoice.offline_number is null and p_offline_number is not null then
        update public.invoices set offline_number = p_offline_number
         where id = invoice.id
        returning * into invoice;
      end if;
      return public.pos_sale_answer(invoice);
    end if;
  end if;

  next_number := next_number + 1;
  update korvane.invoice_counters set last_number = next_number where business_id = p_business_id;

  insert into public.invoices (business_id, store_id, invoice_number, customer_id, customer_name, status,
                               subtotal, discount_amount, tax_amount, total_amount, payment_method,
                               payments, notes, session_id, created_by, idempotency_key, offline_number,
                               created_at)
  values (p_business_id, p_store_id, 'INV-' || lpad(next_number::text, 6, '0'), p_customer_id,
          p_customer_name, coalesce(p_status, 'Paid'),
          coalesce(p_subtotal, p_total_amount), coalesce(p_discount_amount, 0),
          coalesce(p_tax_amount, 0), p_total_amount, p_payment_method,
          coalesce(p_payments, '[]'::jsonb), p_notes, p_session_id, auth.uid(), p_idempotency_key,
          p_offline_number, sold_at)
  returning * into invoice;

  with written as (
    insert into public.invoice_items (invoice_id, line_number, business_id, product_id, name, sku, quantity,
                                      unit_price, discount, tax_rate, total_amount, product_snapshot)
    select invoice.id, l.line_number, p_business_id, nullif(l.line ->> 'product_id', '')::uuid,
           coalesce(l.line ->> 'name', 'Item'), l.line ->> 'sku',
           coalesce((l.line ->> 'quantity')::numeric, 1),
           coalesce((l.line ->> 'unit_price')::numeric, 0),
           coalesce((l.line ->> 'discount')::numeric, 0),
           coalesce((l.line ->> 'tax_rate')::numeric, 0),
           coalesce((l.line ->> 'total_amount')::numeric,
                    greatest(0, round(coalesce((l.line ->> 'quantity')::numeric, 1)
                                      * coalesce((l.line ->> 'unit_price')::numeric, 0)
                                      - coalesce((l.line ->> 'discount')::numeric, 0), 2))),
           l.line
      from jsonb_array_elements(p_items) with ordinality as l(line, line_number)
    returning id, line_number, product_id, name, sku, quantity, unit_price, discount, tax_rate, total_amount
  )
  select jsonb_agg(jsonb_build_object(
           'id', w.id, 'product_id', w.product_id, 'name', w.name, 'sku', w.sku,
           'quantity', w.quantity, 'unit_price', w.unit_price, 'discount', w.discount,
           'tax_rate', w.tax_rate, 'total_amount', w.total_amount) order by w.line_number)
    into items
    from written as w;

  return jsonb_build_object(
    'id', invoice.id,
    'invoice_number', invoice.invoice_number,
    'offline_number', invoice.offline_number,
    'total_amount', invoice.total_amount,
    'status', invoice.status,
    'created_at', invoice.created_at,
    'items', coalesce(items, '[]'::jsonb));
end
$$;

revoke all on function public.create_pos_sale(uuid, uuid, jsonb, numeric, numeric, numeric, numeric, text, jsonb, uuid, text, text, text, uuid, text, timestamptz, text) from public;
grant execute on function public.create_pos_sale(uuid, uuid, jsonb, numeric, numeric, numeric, numeric, text, jsonb, uuid, text, text, text, uuid, text, timestamptz, text) to authenticated;

-- 3. Narrower grants. What the page does with each table: reads stores, kitchen tickets,
-- receipt templates and card readers; reads registers and writes only a register's
-- override (device_config with updated_at); inserts and reads the print audit; reads the
-- public part of the payment gateways. Rows the page does not write are written by the
-- backend itself.
revoke insert, update on public.stores, public.kitchen_orders, public.app_invoice_templates,
  public.card_readers, public.pos_terminals
  from anon, authenticated;
revoke update on public.print_job_history from anon, authenticated;
grant update (device_config, updated_at) on public.pos_terminals to anon, authenticated;

-- A gateway's configuration holds its secret keys next to the public fields the page
-- needs (reader ids, location, publishable key). Callers read the public part only.
alter table public.payment_gateway_configs
  add column public_config jsonb generated always as (
    -- Built with jsonb_set, which (unlike jsonb_build_object) may generate a column.
    case when jsonb_typeof(config) = 'object' then
      jsonb_set(jsonb_set(jsonb_set(jsonb_set('{}'::jsonb,
        '{terminalReaderId}', coalesce(config -> 'terminalReaderId', 'null')),
        '{terminalReaders}', coalesce(config -> 'terminalReaders', 'null')),
        '{terminalLocationId}', coalesce(config -> 'terminalLocationId', 'null')),
        '{publishableKey}', coalesce(config -> 'publishableKey', 'null'))
    end
  ) stored;
revoke select, insert, update on public.payment_gateway_configs from anon, authenticated;
grant select (id, business_id, gateway_name, public_config, is_active, is_test_mode, status, created_at, updated_at)
  on public.payment_gateway_configs to anon, authenticated;
