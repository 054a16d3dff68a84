#!/usr/bin/env bash
# make run: the local backend (when it is there), then the desktop host, under
# Xvfb when there is no display. The backend is stopped when the host ends.
set -euo pipefail
cd "$(dirname "$0")/.."

host="${BUILD_DIR:-build}/native/host/app/korvane-pos"
if [ ! -x "$host" ]; then
  echo "run: the desktop host is not built ($host); run 'make build' first" >&2
  exit 1
fi

backend_group=""
# Runs on every way out, Ctrl+C and SIGTERM included. The backend's processes end within
# 2 s of SIGTERM; a process group still there after 10 s (PGlite may still be writing its
# data folder before that) is killed.
stop_backend() {
  if [ -n "$backend_group" ]; then
    kill -TERM -- "-$backend_group" 2>/dev/null || true
    (sleep 10; kill -KILL -- "-$backend_group") >/dev/null 2>&1 &
    local watchdog=$!
    wait "$backend_group" 2>/dev/null || true
    kill "$watchdog" 2>/dev/null || true
    # Whatever the first backend process left behind.
    kill -KILL -- "-$backend_group" 2>/dev/null || true
    backend_group=""
  fi
}
trap stop_backend EXIT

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

status=0
if [ -z "${DISPLAY:-}" ]; then
  echo "run: no display; the host runs under Xvfb"
  xvfb-run -a -s "-screen 0 1600x1000x24" "${launch[@]}" || status=$?
else
  "${launch[@]}" || status=$?
fi
exit "$status"
