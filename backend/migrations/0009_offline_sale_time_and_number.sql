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

-- create_pos_sale takes the two as p_created_at and p_offline_number (next migration).
