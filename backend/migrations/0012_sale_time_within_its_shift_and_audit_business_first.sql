-- 1. A sale with a shift is dated within that shift whether or not it brings its own
--    time: without one it takes the time it is saved, and a shift that closed before
--    the sale reached the database still bounds it (its close, not after it).
-- 2. A print audit row of another business than the caller's is refused before
--    anything about the invoice it names is looked up, so the answer is the same
--    whether or not that business has the invoice. Rows already stored stay.

-- 1. Same signature and grants; only the sale's time changes.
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
  max_lines constant integer := 1000;
  max_payments constant integer := 100;
  caller_business uuid := public.current_business_id();
  line_count integer;
  sale_payments jsonb := coalesce(p_payments, '[]'::jsonb);
  next_number bigint;
  invoice public.invoices;
  items jsonb;
  sold_at timestamptz := now();
  shift public.pos_sessions;
  sale_store uuid := p_store_id;
  bad_line bigint;
  bad_field text;
  fault text;
begin
  if caller_business is null or p_business_id is distinct from caller_business then
    raise exception 'You cannot record a sale for this business.' using errcode = '42501';
  end if;
  -- The number of lines first: nothing below reads a line before the count is known to
  -- be within bounds.
  if p_items is null or jsonb_typeof(p_items) <> 'array' or jsonb_array_length(p_items) = 0 then
    raise exception 'A sale needs at least one line.' using errcode = '22023';
  end if;
  line_count := jsonb_array_length(p_items);
  if line_count > max_lines then
    raise exception 'A sale can have at most % lines; this one has %.', max_lines, line_count using errcode = '22023';
  end if;
  if exists (select 1 from jsonb_array_elements(p_items) as line where jsonb_typeof(line) <> 'object') then
    raise exception 'Each sale line must be a JSON object.' using errcode = '22023';
  end if;
  if p_idempotency_key is not null and char_length(p_idempotency_key) not between 1 and 200 then
    raise exception 'The idempotency key must be 1 to 200 characters.' using errcode = '22023';
  end if;
  if p_offline_number is not null and char_length(p_offline_number) not between 1 and 64 then
    raise exception 'The offline number must be 1 to 64 characters.' using errcode = '22023';
  end if;

  -- Amounts.
  bad_field := case
    when not korvane.is_finite(p_total_amount) then 'p_total_amount'
    when not korvane.is_finite(p_subtotal) then 'p_subtotal'
    when not korvane.is_finite(p_discount_amount) then 'p_discount_amount'
    when not korvane.is_finite(p_tax_amount) then 'p_tax_amount'
  end;
  if bad_field is not null then
    raise exception '% must be a finite number.', bad_field using errcode = '22003';
  end if;
  select l.line_number, f.field, korvane.amount_fault(l.line -> f.field) into bad_line, bad_field, fault
    from jsonb_array_elements(p_items) with ordinality as l(line, line_number)
   cross join unnest(array['quantity', 'unit_price', 'discount', 'tax_rate', 'total_amount']) with ordinality as f(field, field_number)
   where korvane.amount_fault(l.line -> f.field) is not null
   order by l.line_number, f.field_number
   limit 1;
  if fault = 'not finite' then
    raise exception 'Line %: % must be a finite number.', bad_line, bad_field using errcode = '22003';
  elsif fault is not null then
    raise exception 'Line %: % must be a number or a plain decimal text such as "12.50".', bad_line, bad_field using errcode = '22P02';
  end if;

  -- Payments.
  if p_payment_method is not null and not p_payment_method = any (array_append(korvane.payment_methods(), 'split')) then
    raise exception 'Unknown payment method. A sale is paid by one of: %.',
      array_to_string(array_append(korvane.payment_methods(), 'split'), ', ') using errcode = '22023';
  end if;
  if jsonb_typeof(sale_payments) <> 'array' then
    raise exception 'p_payments must be a list of payments.' using errcode = '22023';
  end if;
  if jsonb_array_length(sale_payments) > max_payments then
    raise exception 'A sale can have at most % payments.', max_payments using errcode = '22023';
  end if;
  -- The first fault of the first faulty payment; each test runs only when the ones
  -- before it passed, so the amount is cast only once it is known to be a number.
  select p.payment_number, p.fault into bad_line, fault
    from (select payment_number, case
                   when jsonb_typeof(payment) <> 'object' then 'not an object'
                   when not coalesce(payment ->> 'payment_mode' = any (korvane.payment_methods()), false) then 'unknown method'
                   when coalesce(jsonb_typeof(payment -> 'amount'), 'null') = 'null' then 'no amount'
                   when korvane.amount_fault(payment -> 'amount') is not null then korvane.amount_fault(payment -> 'amount')
                   when (payment ->> 'amount')::numeric < 0 then 'negative'
                   when round((payment ->> 'amount')::numeric, 2) >= 1e12 then 'too large'
                 end as fault
            from jsonb_array_elements(sale_payments) with ordinality as listed(payment, payment_number)) as p
   where p.fault is not null
   order by p.payment_number
   limit 1;
  case fault
    when 'not an object' then
      raise exception 'Payment %: each payment must be a JSON object.', bad_line using errcode = '22023';
    when 'unknown method' then
      raise exception 'Payment %: unknown payment method. A payment is one of: %.',
        bad_line, array_to_string(korvane.payment_methods(), ', ') using errcode = '22023';
    when 'no amount' then
      raise exception 'Payment %: the amount is missing.', bad_line using errcode = '22023';
    when 'not finite' then
      raise exception 'Payment %: amount must be a finite number.', bad_line using errcode = '22003';
    when 'not a number' then
      raise exception 'Payment %: amount must be a number or a plain decimal text such as "12.50".', bad_line using errcode = '22P02';
    when 'negative' then
      raise exception 'Payment %: amount cannot be negative.', bad_line using errcode = '22003';
    when 'too large' then
      raise exception 'Payment %: amount must be less than 1000000000000.', bad_line using errcode = '22003';
    else
      null;
  end case;

  -- Store and shift.
  if sale_store is not null and not exists (
       select 1 from public.stores s where s.id = sale_store and s.business_id = p_business_id) then
    raise exception 'Store not found.' using errcode = '22023';
  end if;
  if p_session_id is not null then
    select * into shift from public.pos_sessions
     where id = p_session_id and business_id = p_business_id;
    if not found then
      raise exception 'Shift not found.' using errcode = '22023';
    end if;
    if shift.store_id is not null then
      if sale_store is null then
        -- A sale that names no store is at its shift's store.
        sale_store := shift.store_id;
      elsif sale_store <> shift.store_id then
        raise exception 'The shift was opened at another store than the sale''s.' using errcode = '22023';
      end if;
    end if;
  end if;

  -- The sale's time: its own (from a device that kept it while the backend was out of
  -- reach) only with its shift, else the time it is saved; with a shift, either stays
  -- within the shift and is never later than now.
  if p_created_at is not null and not isfinite(p_created_at) then
    raise exception 'The sale time must be a point in time.' using errcode = '22008';
  end if;
  if p_session_id is not null then
    sold_at := least(coalesce(p_created_at, sold_at), sold_at);
    if shift.status = 'closed' and shift.closed_at is not null then
      sold_at := least(sold_at, shift.closed_at);
    end if;
    sold_at := greatest(sold_at, shift.opened_at);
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
  values (p_business_id, sale_store, 'INV-' || lpad(next_number::text, 6, '0'), p_customer_id,
          p_customer_name, coalesce(p_status, 'Paid'),
          coalesce(p_subtotal, p_total_amount), coalesce(p_discount_amount, 0),
          coalesce(p_tax_amount, 0), p_total_amount, p_payment_method,
          sale_payments, p_notes, p_session_id, auth.uid(), p_idempotency_key,
          p_offline_number, sold_at)
  returning * into invoice;

  -- Every amount was checked above: each is absent, a JSON number or a plain decimal text.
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

-- 2. The trigger runs as the caller, so that it knows whether row-level security
-- applies to the insert (it does not for the backend's own writes). Such an insert
-- of another business's row gets the refusal row-level security would give it, before
-- the invoice is looked up; the lookup then sees the caller's own business, which is
-- all it needs.
create or replace function korvane.print_job_history_as_recorded() returns trigger
language plpgsql
security invoker
set search_path = public, pg_temp
as $$
begin
  if row_security_active('public.print_job_history')
     and new.business_id is distinct from public.current_business_id() then
    raise exception 'new row violates row-level security policy for table "print_job_history"' using errcode = '42501';
  end if;
  new.created_by := auth.uid();
  new.created_at := now();
  if new.invoice_id is not null and not exists (
       select 1 from public.invoices i where i.id = new.invoice_id and i.business_id = new.business_id) then
    raise exception 'Invoice not found.' using errcode = '22023',
      detail = 'A print audit row may name only an invoice of its own business.';
  end if;
  return new;
end
$$;
