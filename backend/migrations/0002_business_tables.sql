-- The tenant and the rows the till devices read and write. Every row but the business
-- itself carries its business_id; row-level security keeps each business to itself.

create schema if not exists korvane;

create table public.businesses (
  id uuid primary key default gen_random_uuid(),
  name text not null,
  currency text not null default 'USD',
  address text,
  phone text,
  email text,
  tax_id text,
  timezone text not null default 'UTC',
  settings jsonb not null default '{}'::jsonb,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create table public.user_profiles (
  id uuid primary key references auth.users (id) on delete cascade,
  business_id uuid references public.businesses (id) on delete cascade,
  full_name text,
  role text not null default 'owner'
    check (role in ('owner', 'business_owner', 'admin', 'super_admin', 'manager', 'staff', 'ca')),
  email text,
  phone text,
  is_active boolean not null default true,
  avatar_url text,
  mfa_enabled boolean not null default false,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index on public.user_profiles (business_id);

create table public.stores (
  id uuid primary key default gen_random_uuid(),
  business_id uuid not null references public.businesses (id) on delete cascade,
  name text not null,
  store_type text not null default 'retail',
  is_sellable boolean not null default true,
  is_active boolean not null default true,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index on public.stores (business_id);

create table public.pos_terminals (
  id uuid primary key default gen_random_uuid(),
  business_id uuid not null references public.businesses (id) on delete cascade,
  store_id uuid references public.stores (id) on delete set null,
  name text not null,
  device_config jsonb default '{}'::jsonb,
  is_active boolean not null default true,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index on public.pos_terminals (business_id);

create table public.print_job_history (
  id uuid primary key default gen_random_uuid(),
  business_id uuid not null references public.businesses (id) on delete cascade,
  printer_id uuid,
  invoice_id uuid,
  status text not null check (status in ('success', 'failed')),
  template_type text,
  created_by uuid,
  created_at timestamptz not null default now()
);
create index on public.print_job_history (business_id, created_at);

create table public.kitchen_orders (
  id uuid primary key default gen_random_uuid(),
  business_id uuid not null references public.businesses (id) on delete cascade,
  store_id uuid references public.stores (id) on delete set null,
  invoice_id uuid,
  order_number text,
  status text not null default 'pending'
    check (status in ('pending', 'in_progress', 'ready', 'delivered')),
  source text not null default 'pos'
    check (source in ('pos', 'dine_in', 'takeaway', 'delivery', 'online')),
  items jsonb not null default '[]'::jsonb,
  notes text,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index on public.kitchen_orders (business_id, status);

create table public.payment_gateway_configs (
  id uuid primary key default gen_random_uuid(),
  business_id uuid not null references public.businesses (id) on delete cascade,
  gateway_name text not null,
  config jsonb not null default '{}'::jsonb,
  is_active boolean not null default true,
  is_test_mode boolean not null default false,
  status text not null default 'connected',
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index on public.payment_gateway_configs (business_id);

-- What the payment gateways would report about each card reader; the local
-- validate-gateway function answers from here since no gateway can be reached.
create table public.card_readers (
  id uuid primary key default gen_random_uuid(),
  business_id uuid not null references public.businesses (id) on delete cascade,
  gateway text not null check (gateway in ('stripe', 'square')),
  reader_id text not null,
  label text,
  status text not null default 'online' check (status in ('online', 'offline')),
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  unique (business_id, gateway, reader_id)
);

create table public.app_invoice_templates (
  id uuid primary key default gen_random_uuid(),
  business_id uuid not null references public.businesses (id) on delete cascade,
  template_name text not null,
  template_slug text,
  description text,
  template_type text not null,
  template_html text,
  template_css text,
  template_config jsonb not null default '{}'::jsonb,
  layout_config jsonb not null default '{}'::jsonb,
  is_default boolean not null default false,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index on public.app_invoice_templates (business_id, template_type);

-- The business of the signed-in user. Security definer so that policies on
-- user_profiles can call it without recursing into their own policy.
create or replace function public.current_business_id() returns uuid
language sql stable security definer
set search_path = public, pg_temp
as $$
  select business_id from public.user_profiles where id = auth.uid()
$$;
revoke all on function public.current_business_id() from public;
grant execute on function public.current_business_id() to anon, authenticated;

alter table public.businesses enable row level security;
create policy businesses_own on public.businesses for all to authenticated
  using (id = public.current_business_id())
  with check (id = public.current_business_id());

alter table public.user_profiles enable row level security;
create policy user_profiles_read on public.user_profiles for select to authenticated
  using (id = auth.uid() or business_id = public.current_business_id());
create policy user_profiles_update_self on public.user_profiles for update to authenticated
  using (id = auth.uid())
  with check (id = auth.uid() and business_id is not distinct from public.current_business_id());

do $$
declare
  t text;
begin
  foreach t in array array['stores', 'pos_terminals', 'print_job_history', 'kitchen_orders',
                           'payment_gateway_configs', 'card_readers', 'app_invoice_templates']
  loop
    execute format('alter table public.%I enable row level security', t);
    execute format(
      'create policy %I on public.%I for all to authenticated
         using (business_id = public.current_business_id())
         with check (business_id = public.current_business_id())',
      t || '_own_business', t);
  end loop;
end
$$;

-- Grants give the roles the statements; the policies above decide the rows. The
-- anonymous role reaches the tables but no policy admits it, so it sees no rows.
-- Nothing the till does deletes rows, a business is not created or removed from the
-- page, and a profile's role and business are set by the backend only.
grant select, insert, update on all tables in schema public to anon, authenticated;
revoke insert, update on public.businesses from anon, authenticated;
grant update (name, currency, address, phone, email, tax_id, timezone, settings, updated_at)
  on public.businesses to anon, authenticated;
revoke insert, update on public.user_profiles from anon, authenticated;
grant update (full_name, phone, avatar_url, updated_at) on public.user_profiles to anon, authenticated;
