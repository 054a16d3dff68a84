-- A sale rung up while the backend was out of reach is sent later from the device.
-- It keeps the time it was made (bounded: never in the future, never before its shift
-- opened) and the number printed on its paper receipt ("OFFLINE-" and the time in
-- milliseconds), so the paper and the saved invoice can be matched.

alter table public.invoices
  add column offline_number text
    constraint invoices_offline_number_length check (char_length(offline_number) between 1 and 64);

create or replace function public.pos_sale_answer(invoice public.invoices)
returns jsonb
language sql stable
set search_path = public, pg_temp
as $$
  select jsonb_build_object(
    'id', invoice.id,
    'invoice_number', invoice.invoice_number,
    'offline_number', invoice.offline_number,
    'total_amount', invoice.total_amount,
    'status', invoice.status,
    'created_at', invoice.created_at,
    'items', coalesce((select jsonb_agg(jsonb_build_object(
                 'id', i.id, 'product_id', i.product_id, 'name', i.name, 'sku', i.sku,
                 'quantity', i.quantity, 'unit_price', i.unit_price, 'discount', i.discount,
                 'tax_rate', i.tax_rate, 'total_amount', i.total_amount) order by i.line_number)
               from public.invoice_items i where i.invoice_id = invoice.id), '[]'::jsonb))
$$;
revoke all on function public.pos_sale_answer(public.invoices) from public;

-- Two new optional arguments make a new signature: the old one goes, so that a call by
-- argument names finds exactly one procedure.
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
  if p_store_id is not null and not exists (
       select 1 from public.stores where id = p_store_id and business_id = p_business_id) then
    raise exception 'Store not found.' using errcode = '22023';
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
    sold_at := least(p_created_at, now());
    if p_session_id is not null then
      select opened_at into shift_opened_at from public.pos_sessions
       where id = p_session_id and business_id = p_business_id;
      sold_at := greatest(sold_at, shift_opened_at);
    end if;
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
