#!/usr/bin/env bash
# make run: the local backend (when it is there), then the desktop host, under
# Xvfb when there is no display. Whichever way this script ends (the host closed,
# Ctrl+C, SIGTERM, SIGHUP), the host with everything it started (Xvfb, its session
# bus, the engine's processes) and the backend are stopped.
set -euo pipefail
cd "$(dirname "$0")/.."

host="${BUILD_DIR:-build}/native/host/app/korvane-pos"
if [ ! -x "$host" ]; then
  echo "run: the desktop host is not built ($host); run 'make build' first" >&2
  exit 1
fi

# Each of the backend and the host runs in a process group of its own (setsid), so
# one signal reaches every process it started, however deep.
backend_group=""
host_group=""

# The leader of each of those groups: it runs the command and ends its whole group when
# this script is gone, however it went (a SIGKILL to make's group, which this script
# cannot trap, included). setpriv has the kernel send it SIGUSR1 when its parent, this
# script, ends; it then sends SIGTERM to its group, gives the command *grace* seconds,
# and kills whatever is left. A signal that reaches this script between starting a
# group and noting its id leaves no group behind either.
# Arguments: this script's process id, the grace in seconds, the command.
# shellcheck disable=SC2016
group_leader='
parent=$1 grace=$2
shift 2
child=""
end_group() {
  trap "" TERM USR1
  kill -TERM -- "-$$" 2>/dev/null
  for _ in $(seq 1 $((grace * 10))); do
    kill -0 "$child" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$$"
}
trap end_group USR1
# The parent ended before the kernel was told to signal its end: nothing else would.
[ "$PPID" = "$parent" ] || exit 1
"$@" &
child=$!
wait "$child"
'
# Starts a command in a group of its own (see above), in the background; $! is the group.
start_group() {
  local grace=$1
  shift
  setsid setpriv --pdeathsig USR1 bash -c "$group_leader" group-leader "$$" "$grace" "$@" &
}

# True when something accepts connections on 127.0.0.1:*port*.
port_answers() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# True when a process of process group *group* holds a socket listening on TCP *port*:
# the listening sockets come from the kernel's tables, their owners from the open files
# of the group's processes.
group_listens() {
  local group=$1 port=$2 sockets stat line pgrp fd
  sockets=$(awk -v port="$(printf ':%04X' "$port")" \
    '$4 == "0A" && substr($2, length($2) - 4) == port { printf "socket:[%s]\n", $10 }' /proc/net/tcp /proc/net/tcp6 2>/dev/null)
  [ -n "$sockets" ] || return 1
  for stat in /proc/[0-9]*/stat; do
    { read -r line < "$stat"; } 2>/dev/null || continue
    # After the command name in parentheses: state, parent, process group.
    read -r _ _ pgrp _ <<< "${line##*) }"
    [ "$pgrp" = "$group" ] || continue
    for fd in "${stat%/stat}"/fd/*; do
      [[ $'\n'$sockets$'\n' == *$'\n'"$(readlink "$fd" 2>/dev/null)"$'\n'* ]] && return 0
    done
  done
  return 1
}

# Ends a process group: SIGTERM to all of it, SIGKILL to whatever is still there after
# *grace* seconds. Returns once the whole group has gone. (bash reaps its children as
# they end, so a group whose processes have all ended no longer answers kill -0.)
stop_group() {
  local group=$1 grace=$2
  kill -TERM -- "-$group" 2>/dev/null || true
  for _ in $(seq 1 $((grace * 10))); do
    kill -0 -- "-$group" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$group" 2>/dev/null || true
  wait "$group" 2>/dev/null || true
}

# Runs on every way out. The host goes first (it may still be talking to the backend).
# The backend's processes end within 2 s of SIGTERM; PGlite may still be writing its
# data folder before that, hence its longer grace.
clean_up() {
  trap '' TERM INT HUP
  if [ -n "$host_group" ]; then
    stop_group "$host_group" 5
    host_group=""
  fi
  if [ -n "$backend_group" ]; then
    stop_group "$backend_group" 10
    backend_group=""
  fi
}
trap clean_up EXIT
# Without these, bash would die of the signal at once; with them, the wait below
# returns and the exit runs clean_up.
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

if [ -f scripts/backend.sh ]; then
  port="${PORT:-54321}"
  # The page would talk to whatever answers there, not to this run's backend.
  port_taken() {
    echo "run: port $port is taken by another program, so the local backend cannot start there;" \
      "stop that program and run again" >&2
    exit 1
  }
  port_answers "$port" && port_taken
  echo "run: starting the local backend"
  # The host's pages come from korvane://localhost; the backend must let them in.
  export KORVANE_CORS_ORIGINS="${KORVANE_CORS_ORIGINS:+$KORVANE_CORS_ORIGINS,}korvane://localhost"
  start_group 10 bash scripts/backend.sh
  backend_group=$!
  # Up to 60 s: a cold embedded database can take a while to start. Only this run's
  # backend counts: another program that takes the port meanwhile does not.
  ready=false
  for _ in $(seq 1 300); do
    if port_answers "$port" && group_listens "$backend_group" "$port"; then ready=true; break; fi
    if ! kill -0 "$backend_group" 2>/dev/null; then
      wait "$backend_group" 2>/dev/null || true
      backend_group=""
      port_answers "$port" && port_taken
      echo "run: the local backend did not start; the host runs without it" >&2
      break
    fi
    sleep 0.2
  done
  if [ "$ready" = false ] && [ -n "$backend_group" ]; then
    port_answers "$port" && port_taken
    echo "run: the local backend has not answered within 60 s; the host starts without waiting for it" >&2
  fi
fi

# Without a session bus GLib would start one of its own and leave it running;
# give the host a private one that ends with it.
launch=("$host")
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session > /dev/null; then
  launch=(dbus-run-session -- "$host")
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "run: no display; the host runs under Xvfb"
  launch=(xvfb-run -a -s "-screen 0 1600x1000x24" "${launch[@]}")
fi

# In the background, so that a signal is handled at once: bash runs a trap only
# after the foreground command ends, but interrupts a wait.
start_group 5 "${launch[@]}"
host_group=$!
status=0
wait "$host_group" || status=$?
# The host ended by itself; clean_up still ends what it started that may be left.
exit "$status"
