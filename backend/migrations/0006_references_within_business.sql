-- A row may name only a store (or an invoice) of its own business. The foreign keys
-- take the business into the reference, so a store of another business and a store
-- that does not exist get the same refusal, and nobody learns whether another
-- business's id exists.

alter table public.stores add constraint stores_business_id_id_key unique (business_id, id);
alter table public.invoices add constraint invoices_business_id_id_key unique (business_id, id);

-- Rows written before this check that name another business's store lose that name.
update public.pos_terminals as t set store_id = null
 where store_id is not null
   and not exists (select 1 from public.stores as s where s.id = t.store_id and s.business_id = t.business_id);
update public.kitchen_orders as k set store_id = null
 where store_id is not null
   and not exists (select 1 from public.stores as s where s.id = k.store_id and s.business_id = k.business_id);
update public.invoices as i set store_id = null
 where store_id is not null
   and not exists (select 1 from public.stores as s where s.id = i.store_id and s.business_id = i.business_id);

alter table public.pos_terminals
  drop constraint pos_terminals_store_id_fkey,
  add constraint pos_terminals_store_fkey foreign key (business_id, store_id)
    references public.stores (business_id, id) on delete set null (store_id);
alter table public.kitchen_orders
  drop constraint kitchen_orders_store_id_fkey,
  add constraint kitchen_orders_store_fkey foreign key (business_id, store_id)
    references public.stores (business_id, id) on delete set null (store_id);
alter table public.invoices
  drop constraint invoices_store_id_fkey,
  add constraint invoices_store_fkey foreign key (business_id, store_id)
    references public.stores (business_id, id) on delete set null (store_id);
-- Lines always carry their invoice's business (create_pos_sale writes both).
alter table public.invoice_items
  drop constraint invoice_items_invoice_id_fkey,
  add constraint invoice_items_invoice_fkey foreign key (business_id, invoice_id)
    references public.invoices (business_id, id) on delete cascade;
