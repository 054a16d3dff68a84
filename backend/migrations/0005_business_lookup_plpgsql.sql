-- Policies call current_business_id() on every request. As a SQL function running as
-- its owner it cannot be inlined and is planned anew in every statement; in PL/pgSQL
-- its plan is kept per connection.
create or replace function public.current_business_id() returns uuid
language plpgsql stable security definer
set search_path = public, pg_temp
as $$
begin
  return (select business_id from public.user_profiles where id = auth.uid());
end
$$;

-- Written as a sub-select the lookup runs once per statement, not once per row.
alter policy businesses_own on public.businesses
  using (id = (select public.current_business_id()))
  with check (id = (select public.current_business_id()));
alter policy user_profiles_read on public.user_profiles
  using (id = auth.uid() or business_id = (select public.current_business_id()));

do $$
declare
  t text;
begin
  foreach t in array array['stores', 'pos_terminals', 'print_job_history', 'kitchen_orders',
                           'payment_gateway_configs', 'card_readers', 'app_invoice_templates']
  loop
    execute format(
      'alter policy %I on public.%I
         using (business_id = (select public.current_business_id()))
         with check (business_id = (select public.current_business_id()))',
      t || '_own_business', t);
  end loop;
  foreach t in array array['invoices', 'invoice_items']
  loop
    execute format(
      'alter policy %I on public.%I using (business_id = (select public.current_business_id()))',
      t || '_own_business', t);
  end loop;
end
$$;
