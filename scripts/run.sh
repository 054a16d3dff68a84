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
  echo "run: starting the local backend"
  # The host's pages come from korvane://localhost; the backend must let them in.
  export KORVANE_CORS_ORIGINS="${KORVANE_CORS_ORIGINS:+$KORVANE_CORS_ORIGINS,}korvane://localhost"
  setsid bash scripts/backend.sh &
  backend_group=$!
  port="${PORT:-54321}"
  # Up to 60 s: a cold embedded database can take a while to start.
  for _ in $(seq 1 300); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
    if ! kill -0 "$backend_group" 2>/dev/null; then
      echo "run: the local backend did not start; the host runs without it" >&2
      wait "$backend_group" 2>/dev/null || true
      backend_group=""
      break
    fi
    sleep 0.2
  done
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
setsid "${launch[@]}" &
host_group=$!
status=0
wait "$host_group" || status=$?
# The host ended by itself; clean_up still ends what it started that may be left.
exit "$status"
