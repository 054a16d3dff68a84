-- Register shifts: a shift is opened on one register of the business and the sales rung
-- up during it carry its id. A register holds at most one open shift; opening a shift on
-- a register that already has one answers that shift, so a till that reloads its page, or
-- a second tap on "Open shift", joins the shift instead of starting another.

alter table public.pos_terminals add constraint pos_terminals_business_id_id_key unique (business_id, id);

create table public.pos_sessions (
  id uuid primary key default gen_random_uuid(),
  business_id uuid not null references public.businesses (id) on delete cascade,
  store_id uuid,
  terminal_id uuid not null,
  opened_by uuid,
  opening_cash numeric(14, 2) not null default 0 check (opening_cash >= 0),
  status text not null default 'open' check (status in ('open', 'closed')),
  opened_at timestamptz not null default now(),
  closed_at timestamptz,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  -- A shift names a store and a register of its own business only.
  constraint pos_sessions_store_fkey foreign key (business_id, store_id)
    references public.stores (business_id, id) on delete set null (store_id),
  constraint pos_sessions_terminal_fkey foreign key (business_id, terminal_id)
    references public.pos_terminals (business_id, id) on delete cascade
);
create index on public.pos_sessions (business_id, status);
create unique index pos_sessions_one_open_per_register on public.pos_sessions (terminal_id) where status = 'open';

alter table public.pos_sessions enable row level security;
create policy pos_sessions_own_business on public.pos_sessions for select to authenticated
  using (business_id = (select public.current_business_id()));
-- Shifts are opened through open_pos_session only.
grant select on public.pos_sessions to anon, authenticated;

create or replace function public.pos_session_answer(shift public.pos_sessions)
returns jsonb
language sql stable
set search_path = public, pg_temp
as $$
  select jsonb_build_object(
    'id', shift.id,
    'terminal_id', shift.terminal_id,
    'register_name', (select t.name from public.pos_terminals t where t.id = shift.terminal_id),
    'store_id', shift.store_id,
    'opening_cash', shift.opening_cash,
    'status', shift.status,
    'opened_at', shift.opened_at)
$$;

-- Opens a shift on a register of the caller's business, or answers the shift already open
-- on it. The register's row lock orders two devices opening the same register at once.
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

revoke all on function public.pos_session_answer(public.pos_sessions) from public;
revoke all on function public.open_pos_session(uuid, uuid, numeric) from public;
grant execute on function public.open_pos_session(uuid, uuid, numeric) to authenticated;
