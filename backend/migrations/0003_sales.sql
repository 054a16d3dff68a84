-- The least sale storage the register needs: an invoice per till sale with its lines,
-- saved by one procedure that allots the invoice number.

create table public.invoices (
  id uuid primary key default gen_random_uuid(),
  business_id uuid not null references public.businesses (id) on delete cascade,
  store_id uuid references public.stores (id) on delete set null,
  invoice_number text not null,
  customer_id uuid,
  customer_name text,
  status text not null default 'Paid'
    check (status in ('Draft', 'Unpaid', 'Sent', 'Partial', 'Paid', 'Overdue', 'Pending',
                      'Cancelled', 'Void', 'Bad_Debt')),
  subtotal numeric(14, 2) not null default 0,
  discount_amount numeric(14, 2) not null default 0,
  tax_amount numeric(14, 2) not null default 0,
  total_amount numeric(14, 2) not null default 0,
  payment_method text,
  payments jsonb not null default '[]'::jsonb,
  notes text,
  session_id uuid,
  created_by uuid,
  idempotency_key text,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  unique (business_id, invoice_number),
  unique (business_id, idempotency_key)
);

create table public.invoice_items (
  id uuid primary key default gen_random_uuid(),
  invoice_id uuid not null references public.invoices (id) on delete cascade,
  line_number integer not null,
  business_id uuid not null references public.businesses (id) on delete cascade,
  product_id uuid,
  name text not null,
  sku text,
  quantity numeric(14, 3) not null,
  unit_price numeric(14, 2) not null,
  discount numeric(14, 2) not null default 0,
  tax_rate numeric(7, 3) not null default 0,
  total_amount numeric(14, 2) not null,
  product_snapshot jsonb not null default '{}'::jsonb,
  created_at timestamptz not null default now()
);
create index on public.invoice_items (invoice_id);

-- One counter row per business. Its row lock, held until the sale's transaction
-- ends, orders concurrent sales; a sale that fails rolls its number back with it,
-- so numbers have neither gaps nor duplicates.
create table korvane.invoice_counters (
  business_id uuid primary key references public.businesses (id) on delete cascade,
  last_number bigint not null default 0
);

do $$
declare
  t text;
begin
  foreach t in array array['invoices', 'invoice_items']
  loop
    execute format('alter table public.%I enable row level security', t);
    execute format(
      'create policy %I on public.%I for select to authenticated
         using (business_id = public.current_business_id())',
      t || '_own_business', t);
  end loop;
end
$$;
-- Sales are written through create_pos_sale only.
grant select on public.invoices, public.invoice_items to anon, authenticated;
