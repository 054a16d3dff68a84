-- create_pos_sale writes all lines of a sale with one statement and builds its answer
-- from the rows written, instead of one statement per line and a second read: fewer
-- statements per sale keep the embedded database's single connection free sooner.
create or replace function public.create_pos_sale(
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
  p_idempotency_key text default null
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
                               payments, notes, session_id, created_by, idempotency_key)
  values (p_business_id, p_store_id, 'INV-' || lpad(next_number::text, 6, '0'), p_customer_id,
          p_customer_name, coalesce(p_status, 'Paid'),
          coalesce(p_subtotal, p_total_amount), coalesce(p_discount_amount, 0),
          coalesce(p_tax_amount, 0), p_total_amount, p_payment_method,
          coalesce(p_payments, '[]'::jsonb), p_notes, p_session_id, auth.uid(), p_idempotency_key)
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
    'total_amount', invoice.total_amount,
    'status', invoice.status,
    'created_at', invoice.created_at,
    'items', coalesce(items, '[]'::jsonb));
end
$$;
