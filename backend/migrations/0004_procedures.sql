-- Remote procedures of the page. Each checks that the business is the caller's own.

-- Replaces one member of a business's settings document in a single statement, so a
-- concurrent writer of another member loses nothing.
create or replace function public.set_business_setting(p_business_id uuid, p_key text, p_value jsonb)
returns jsonb
language plpgsql
set search_path = public, pg_temp
as $$
declare
  stored jsonb;
begin
  if p_key is null or p_key = '' then
    raise exception 'A setting key is required.' using errcode = '22023';
  end if;
  update public.businesses
     set settings = jsonb_set(coalesce(settings, '{}'::jsonb), array[p_key], coalesce(p_value, 'null'::jsonb), true),
         updated_at = now()
   where id = p_business_id
  returning settings -> p_key into stored;
  if not found then
    raise exception 'Business not found.' using errcode = 'P0002';
  end if;
  return stored;
end
$$;

create or replace function public.set_business_hardware(p_business_id uuid, p_hardware jsonb)
returns jsonb
language plpgsql
set search_path = public, pg_temp
as $$
begin
  if p_hardware is null or jsonb_typeof(p_hardware) <> 'object' then
    raise exception 'Hardware settings must be a JSON object.' using errcode = '22023';
  end if;
  return public.set_business_setting(p_business_id, 'hardware', p_hardware);
end
$$;

-- Saves one till sale and answers its id and invoice number. Runs as its owner
-- because the counter table is not the caller's; the business check below stands in
-- for row-level security.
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
  line jsonb;
  line_index bigint;
begin
  if caller_business is null or p_business_id is distinct from caller_business then
    raise exception 'You cannot record a sale for this business.' using errcode = '42501';
  end if;
  if p_items is null or jsonb_typeof(p_items) <> 'array' or jsonb_array_length(p_items) = 0 then
    raise exception 'A sale needs at least one line.' using errcode = '22023';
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

  for line, line_index in select value, ordinality from jsonb_array_elements(p_items) with ordinality
  loop
    if jsonb_typeof(line) <> 'object' then
      raise exception 'Each sale line must be a JSON object.' using errcode = '22023';
    end if;
    insert into public.invoice_items (invoice_id, line_number, business_id, product_id, name, sku, quantity,
                                      unit_price, discount, tax_rate, total_amount, product_snapshot)
    values (invoice.id, line_index, p_business_id, nullif(line ->> 'product_id', '')::uuid,
            coalesce(line ->> 'name', 'Item'), line ->> 'sku',
            coalesce((line ->> 'quantity')::numeric, 1),
            coalesce((line ->> 'unit_price')::numeric, 0),
            coalesce((line ->> 'discount')::numeric, 0),
            coalesce((line ->> 'tax_rate')::numeric, 0),
            coalesce((line ->> 'total_amount')::numeric,
                     greatest(0, round(coalesce((line ->> 'quantity')::numeric, 1)
                                       * coalesce((line ->> 'unit_price')::numeric, 0)
                                       - coalesce((line ->> 'discount')::numeric, 0), 2))),
            line);
  end loop;

  return public.pos_sale_answer(invoice);
end
$$;

create or replace function public.pos_sale_answer(invoice public.invoices)
returns jsonb
language sql stable
set search_path = public, pg_temp
as $$
  select jsonb_build_object(
    'id', invoice.id,
    'invoice_number', invoice.invoice_number,
    'total_amount', invoice.total_amount,
    'status', invoice.status,
    'created_at', invoice.created_at,
    'items', coalesce((select jsonb_agg(jsonb_build_object(
                 'id', i.id, 'product_id', i.product_id, 'name', i.name, 'sku', i.sku,
                 'quantity', i.quantity, 'unit_price', i.unit_price, 'discount', i.discount,
                 'tax_rate', i.tax_rate, 'total_amount', i.total_amount) order by i.line_number)
               from public.invoice_items i where i.invoice_id = invoice.id), '[]'::jsonb))
$$;

revoke all on function public.set_business_setting(uuid, text, jsonb) from public;
revoke all on function public.set_business_hardware(uuid, jsonb) from public;
revoke all on function public.create_pos_sale(uuid, uuid, jsonb, numeric, numeric, numeric, numeric, text, jsonb, uuid, text, text, text, uuid, text) from public;
revoke all on function public.pos_sale_answer(public.invoices) from public;
grant execute on function public.set_business_setting(uuid, text, jsonb) to authenticated;
grant execute on function public.set_business_hardware(uuid, jsonb) to authenticated;
grant execute on function public.create_pos_sale(uuid, uuid, jsonb, numeric, numeric, numeric, numeric, text, jsonb, uuid, text, text, text, uuid, text) to authenticated;
